#!/usr/bin/env python3
"""Mutated share links, pasted texts and sing-box configurations for comparing two korvi-cli builds.

Writes links.txt (one link per line, for parse-link --jsonl), texts.jsonl (one JSON string per
line, for import --jsonl) and paste.txt (the pasted texts as one) into the output folder. The same seed gives the same files.
"""
import base64
import json
import random
import sys

SCHEMES = ["vless://", "vmess://", "trojan://", "ss://", "hysteria2://", "hy2://"]
NOISE = ["", " ", "\t", "\u00a0", "\u3000", "\r", "\u200b", "(", ")", ".", ",", "\"", "'", "<", ">", "`",
         "%", "%2", "%zz", "%D0%", "+", "&", "=", "#", "?", "@", ":", "[", "]", "/", "\\", "\x00", "\x7f",
         "\xff", "\udcff", "Ё", "ß", "İ", "K", "ſ", "😀", "\ufeff"]
HOSTS = ["node1.example.com", "NODE2.Example.COM", "10.0.0.1", "[2001:db8::1]", "[2001:db8::2",
         "2001:db8::3]", "пример.рф", "", "h", "a.b.c.d.e.f.g.h.example.org", "xn--e1afmkfd.xn--p1ai"]
PORTS = ["443", "8443", "0", "65535", "65536", "99999999999", "44x3", "", "-1", "+443", "443.5", " 443",
         "०१२"]
UUIDS = ["0b6a5e3c-3d5e-4f60-8a9b-000000000001", "0B6A5E3C-3D5E-4F60-8A9B-0000000000FF",
         "not-a-uuid", "", " 0b6a5e3c-3d5e-4f60-8a9b-000000000002 ", "0b6a5e3c3d5e4f608a9b000000000003",
         "0b6a5e3c-3d5e-4f60-8a9b-00000000000g"]
PARAMS = ["type", "security", "pbk", "sid", "sni", "fp", "flow", "host", "path", "serviceName", "mode",
          "alpn", "spx", "peer", "obfs", "obfs-password", "insecure", "SNI", "Type", "%73ni", "encryption",
          "headerType"]
VALUES = ["tcp", "ws", "grpc", "h2", "reality", "tls", "none", "TLS", "chrome", "firefox",
          "xtls-rprx-vision", "/ws?ed=2048", "%2Fws%3Fed%3D2048", "a+b", "a%20b", "h2,http/1.1",
          "1", "true", "yes", "on", "0", "false", "TRUE", "Yes", "salamander", "", "%", "%zz", "Ünïcødé",
          "%D0%9F%D1%80%D0%B8", "%FF%FE", "x" * 300]
NAMES = ["", "Узел%201", "%D0%A3%D0%B7%D0%B5%D0%BB", "Node+One", "%E2%9C%85%20ok", "%FF", "a%2", "#x",
         "plain name", "%0A%0Dline"]


def pick(r, seq):
    return seq[r.randrange(len(seq))]


def mutate(r, text):
    """Inserts, deletes, case-flips or cuts a few characters."""
    chars = list(text)
    for _ in range(r.randrange(4)):
        op = r.randrange(5)
        pos = r.randrange(len(chars) + 1)
        if op == 0:
            chars[pos:pos] = list(pick(r, NOISE))
        elif op == 1 and chars:
            del chars[min(pos, len(chars) - 1)]
        elif op == 2 and chars:
            i = min(pos, len(chars) - 1)
            chars[i] = chars[i].swapcase()
        elif op == 3:
            chars = chars[:pos]
        else:
            pass
    return "".join(chars)


def query(r):
    pairs = []
    for _ in range(r.randrange(8)):
        k = pick(r, PARAMS)
        v = pick(r, VALUES)
        pairs.append(k + ("=" + v if r.random() < 0.9 else ""))
    if r.random() < 0.05:  # many parameters: the indexed path
        pairs += ["p%d=%d" % (i, i) for i in range(40)] + ["sni=late.example.com"]
    return "&".join(pairs)


def usual(r, seq, usual_count):
    """Mostly one of the first (usable) entries, sometimes any."""
    return pick(r, seq[:usual_count]) if r.random() < 0.75 else pick(r, seq)


def url_link(r, scheme):
    user = usual(r, UUIDS, 2) if scheme == "vless://" else pick(r, ["pass", "p%40ss", "", " x ", "a:b", "пароль",
                                                                     "%FF"])
    link = scheme + user + "@" + usual(r, HOSTS, 4)
    if r.random() < 0.8:
        link += ":" + usual(r, PORTS, 4)
    if r.random() < 0.2:
        link += "/"
    if r.random() < 0.8:
        link += "?" + query(r)
    if r.random() < 0.7:
        link += "#" + pick(r, NAMES)
    return link


def vmess_body(r):
    body = {"v": "2", "ps": pick(r, ["VMess 1", "", " spaced ", "Узел", "quote\"d", "back\\slash", "tab\t",
                                     "\u0001ctl", "😀"]),
            "add": pick(r, ["vm.example.net", "", " vm2.example.net ", "VM3.EXAMPLE.NET"]),
            "port": pick(r, ["443", 443, 0, -5, 70000, "70000", 8443.7, "8443.7", " 80 ", None, True, "x",
                             12345678901234567890]),
            "id": usual(r, UUIDS, 2), "aid": pick(r, ["0", 0, 2, "2", -3, 2.9, "abc", None]),
            "net": pick(r, ["ws", "tcp", "grpc", "", "h2", None]), "type": "none",
            "host": pick(r, ["cdn.example.net", "", None, 0]),
            "path": pick(r, ["/ws", "", "grpc-svc", "/p?x=1"]),
            "tls": pick(r, ["tls", "TLS", "", "reality", "none", "realİty", True, 0]),
            "sni": pick(r, ["", "sni.example.net", None]), "alpn": pick(r, ["", "h2", ["h2"], 1.5]),
            "fp": pick(r, ["", "chrome", None])}
    keys = list(body)
    if r.random() < 0.3:
        r.shuffle(keys)
    if r.random() < 0.1:
        body["nested"] = {"a": [1, 2, {"b": None}]}
        keys.append("nested")
    text = "{" + ", ".join(json.dumps(k) + ": " + json.dumps(body[k], ensure_ascii=r.random() < 0.2)
                           for k in keys) + "}"
    if r.random() < 0.1:
        text = text[:-1] + ', "add": "dup.example.net"}'
    if r.random() < 0.05:
        text = "\ufeff" + text
    if r.random() < 0.05:
        text = "[" * 300 + "]" * 300
    if r.random() < 0.05:
        text = "[" * 250
    if r.random() < 0.05:
        text = text + " trailing"
    raw = text.encode("utf-8", "surrogatepass") if "\udcff" in text else text.encode("utf-8")
    if r.random() < 0.05:
        raw = raw.replace(b"VMess", b"VM\xff\xfess")
    if r.random() < 0.1:
        raw = mutate(r, raw.decode("latin-1")).encode("utf-8", "surrogatepass")
    enc = base64.b64encode(raw).decode()
    if r.random() < 0.3:
        enc = enc.rstrip("=")
    if r.random() < 0.2:
        enc = enc.replace("+", "-").replace("/", "_")
    if r.random() < 0.05:
        enc = enc[: len(enc) - 1 - r.randrange(3)]
    return "vmess://" + enc + ("#frag" if r.random() < 0.1 else "")


def ss_link(r):
    userinfo = pick(r, ["chacha20-ietf-poly1305:secret", "aes-256-gcm:p@ss", ":nomethod", "onlypass", ""])
    if r.random() < 0.5:
        userinfo = base64.urlsafe_b64encode(userinfo.encode()).decode().rstrip("=")
    if r.random() < 0.3:
        whole = userinfo + "@" + usual(r, HOSTS, 4) + ":" + usual(r, PORTS, 4)
        link = "ss://" + base64.b64encode(whole.encode()).decode()
    else:
        link = "ss://" + userinfo + "@" + usual(r, HOSTS, 4)
        if r.random() < 0.8:
            link += ":" + usual(r, PORTS, 4)
    if r.random() < 0.3:
        link += "?plugin=x"
    if r.random() < 0.6:
        link += "#" + pick(r, NAMES)
    return link


def one_link(r):
    scheme = pick(r, SCHEMES)
    if scheme == "vmess://":
        link = vmess_body(r)
    elif scheme == "ss://":
        link = ss_link(r)
    else:
        link = url_link(r, scheme)
    if r.random() < 0.1:
        link = link[: len(scheme)].upper() + link[len(scheme):]
    if r.random() < 0.3:
        link = mutate(r, link)
    if r.random() < 0.1:
        link = pick(r, NOISE) + link + pick(r, NOISE)
    return link


CHAT = ["Привет! Держи ключи:", "смотри https://example.com/faq и тут.", "ок 👍", "(", "vless", "://",
        "ссылка:", "\u00a0", "vmess://", "trojan:// нет", "ss://", "hy2://", "http://a.b/c?d=e"]


def pasted_text(r):
    parts = []
    for _ in range(r.randrange(1, 12)):
        if r.random() < 0.6:
            parts.append(one_link(r))
        else:
            parts.append(pick(r, CHAT))
        parts.append(pick(r, [" ", "\n", "", "\r\n", "\t", "\u2028", "\u3000", ") ", ". "]))
    text = "".join(parts)
    if r.random() < 0.1:
        text = text.upper()
    if r.random() < 0.1:
        # A subscription answer: the links as one Base64 blob.
        text = base64.b64encode("\n".join(one_link(r) for _ in range(r.randrange(1, 6))).encode(
            "utf-8", "surrogatepass")).decode()
    if r.random() < 0.05:
        text = "\ufeff" + text
    return text


def singbox(r):
    outbounds = []
    for i in range(r.randrange(0, 8)):
        kind = pick(r, ["vless", "vmess", "trojan", "shadowsocks", "hysteria2", "wireguard", "direct",
                        "selector", "tuic"])
        ob = {"type": kind, "tag": "n%d" % i, "server": pick(r, HOSTS[:4]),
              "server_port": pick(r, [443, "443", 0, 70000])}
        if kind in ("vless", "vmess"):
            ob["uuid"] = pick(r, UUIDS)
        if kind in ("trojan", "shadowsocks", "hysteria2"):
            ob["password"] = pick(r, ["pw", "", None])
        if kind == "shadowsocks":
            ob["method"] = pick(r, ["aes-128-gcm", ""])
        if r.random() < 0.5:
            ob["tls"] = {"enabled": r.random() < 0.8, "server_name": "sni.example.com",
                         "utls": {"enabled": True, "fingerprint": "chrome"}}
            if r.random() < 0.5:
                ob["tls"]["reality"] = {"enabled": True, "public_key": "pbk", "short_id": "ab"}
        if r.random() < 0.3:
            ob["transport"] = {"type": pick(r, ["ws", "grpc", "http"]), "path": "/p",
                               "service_name": "svc", "headers": {"Host": "h.example.com"}}
        outbounds.append(ob)
    cfg = {"outbounds": outbounds} if r.random() < 0.8 else outbounds
    text = json.dumps(cfg, ensure_ascii=False, indent=pick(r, [None, 2]))
    if r.random() < 0.1:
        text = text[: r.randrange(len(text) + 1)]
    return text


def main():
    out = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    r = random.Random(seed)

    def line(text):
        return json.dumps(text, ensure_ascii=r.random() < 0.3).encode("utf-8", "surrogatepass") + b"\n"

    with open(out + "/links.txt", "wb") as f:
        for _ in range(count):
            f.write(one_link(r).replace("\n", " ").encode("utf-8", "surrogatepass") + b"\n")
    pastes = []
    with open(out + "/texts.jsonl", "wb") as f:
        for i in range(max(1, count // 8)):
            text = singbox(r) if i % 5 == 0 else pasted_text(r)
            if i % 5:
                pastes.append(text)
            f.write(line(text))
    # All pasted texts as one paste, for the pretty answer and adding to a stored list.
    with open(out + "/paste.txt", "wb") as f:
        f.write(" ".join(pastes).encode("utf-8", "surrogatepass"))


if __name__ == "__main__":
    main()
