#!/usr/bin/env python3
"""Mutated nodes, one JSON text a line, for comparing two builds' configuration commands.

Usage: gen_nodes.py COUNT SEED > nodes.jsonl
"""
import json
import random
import sys

UUID = "6a8b1b3e-1111-2222-3333-444455556666"
MISSING = object()

CHOICES = {
    "proto": ["vless", "vmess", "trojan", "shadowsocks", "hysteria2", "VLESS", "VMess", " Trojan ",
              "SHADOWSOCKS", "Hysteria2", "", "socks", None, 7, "ＶＭＥＳＳ", MISSING],
    "ip": ["203.0.113.7", "node.example", "  spaced.example ", "", "   ", None, 0, "пример.рф", "::1",
           "[2001:db8::1]", 'q"uote\\back', "tab\there", "ctl\u0001x", "\u00a0nbsp.example\u3000", 12.5,
           MISSING],
    "address": ["fallback.example", "", " addr.example ", "адрес.рф", MISSING],
    "port": [443, "443", " 8443 ", 0, "0", 8443.7, 8443.0, 0.4, -1, -2.5, "abc", "443.5", True, False, None,
             70000, 65535, 65536, "+80", "-0", "00443", 1e20, float("1e15"), [], {}, [443], "٤٤٣",
             18446744073709551615, 9223372036854775807, -9223372036854775808, 9000000000000000001, "",
             " ", "\u2003443", MISSING],
    "id": [UUID, UUID.upper(), UUID[:-1], UUID + "0", "not-a-uuid", "", " " + UUID + " ", None, 5, MISSING],
    "password": ["pw", "", " ", "пароль", 'p"w\\d', 123, 0, True, "\u00a0", MISSING],
    "type": ["tcp", "raw", "RAW", "ws", "WS", "grpc", "GRPC", "httpupgrade", "xhttp", "splithttp", "SplitHTTP",
             "h2", "http", "h2c", "HTTP", "kcp", "quic", "", None, "ＷＳ", " ws ", "Ws", 1, MISSING],
    "security": ["none", "tls", "TLS", "reality", "REALITY", "", None, "xtls", " Tls ", "ТЛС", False, MISSING],
    "flow": ["xtls-rprx-vision", "none", "NONE", "", "Xtls-Rprx-Vision", " xtls-rprx-vision ", "ＮＯＮＥ", 1,
             MISSING],
    "pbk": ["PUBKEY", "", " ", None, "ключ", MISSING],
    "sid": ["0123abcd", "", 12, 0, MISSING],
    "spiderX": ["/s", "", "/путь?x=1", MISSING],
    "sni": ["s.example", "", " sni.example ", "сайт.рф", None, MISSING],
    "host": ["h.example", "", " a.example, ,b.example ,", "a b", "a\u00a0b, c", ",", " , ", "х.рф,y.example",
             ["l1.example", "l2.example"], 'h"q', MISSING],
    "path": ["/x", "", "/", " /sp ", "/путь", "/a\\b", "/\u0000z", None, MISSING],
    "serviceName": ["svc", "", "сервис", 3, MISSING],
    "mode": ["packet-up", "", "auto", "stream-one", MISSING],
    "fp": ["chrome", "firefox", "", "ios", " safari ", None, MISSING],
    "alpn": ["h2,http/1.1", "h2 http/1.1,,h3", ",", " ", "h3", ["h2", "h3"], "h2\u2003h3", "h2,\u00a0h3,",
             "", None, MISSING],
    "alterId": [0, 4, "2", -3, "many", 2.9, -2.5, 1e300, True, None, "  7 ", 18446744073709551615, "+5",
                "-7", MISSING],
    "cipher": ["NONE", "none", "AES-128-GCM", "", "Ａuto", "chacha20-poly1305", None, MISSING],
    "method": ["chacha20-ietf-poly1305", "", " aes-128-gcm ", None, MISSING],
    "obfs": ["salamander", "", "other", MISSING],
    "obfs_password": ["ob", "", " ", "пароль", MISSING],
    "insecure": [True, False, "false", "TRUE ", "yes", "On", "1", 1, 0, "nope", [], [1], {}, None, "ｔｒｕｅ",
                 MISSING],
    "allowInsecure": [True, False, "false", " True", "YES", "on", "1", 1, 0.0, 0.5, "off", [], None, MISSING],
    "multiMode": [True, False, "false", "true", "1", "0", 2, None, MISSING],
    "name": ["Узел", "node ✓", "", 'a"b', MISSING],
    "unknown": ["kept", {"nested": [1, 2]}, MISSING],
}

RAW_LINES = [
    "", "[]", "null", "42", "\"text\"", "{", "{\"ip\": \"a\", }", "{\"ip\": \"\\ud800\"}",
    "{\"ip\":\"1.2.3.4\",\"ip\":\"5.6.7.8\",\"id\":\"" + UUID + "\"}",
    "{\"ip\":\"1.2.3.4\",\"id\":\"" + UUID + "\",\"type\":\"ws\",\"type\":\"grpc\"}",
    "{\"ip\":\"1.2.3.4\",\"id\":\"" + UUID + "\",\"host\":\"\\u0007bell\"}",
    "  {\"ip\":\"1.2.3.4\",\"id\":\"" + UUID + "\"}  ",
]


def node(rng):
    base = {"ip": "203.0.113.7", "port": 443, "id": UUID, "proto": rng.choice(["vless", "vmess", "trojan",
                                                                               "shadowsocks", "hysteria2"])}
    if rng.random() < 0.5:
        base["password"] = "pw"
    # Most nodes carry a transport and a security layer that builds, so the mutations below reach
    # every branch of the writers and not only the early refusals.
    if rng.random() < 0.7:
        base["type"] = rng.choice(["tcp", "raw", "ws", "grpc", "httpupgrade", "xhttp", "h2", "kcp"])
        base["security"] = rng.choice(["none", "tls", "reality", ""])
        base["sni"] = "s.example"
        if rng.random() < 0.6:
            base["pbk"] = "PUBKEY"
        if rng.random() < 0.5:
            base["host"] = rng.choice(["h.example", "a.example, b.example"])
    keys = list(CHOICES)
    for key in rng.sample(keys, rng.randint(1, 9)):
        value = rng.choice(CHOICES[key])
        if value is MISSING:
            base.pop(key, None)
        else:
            base[key] = value
    items = list(base.items())
    rng.shuffle(items)
    return dict(items)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    out = sys.stdout
    for line in RAW_LINES:
        out.write(line + "\n")
    for _ in range(count):
        text = json.dumps(node(rng), ensure_ascii=rng.random() < 0.3)
        out.write(text + "\n")


if __name__ == "__main__":
    main()
