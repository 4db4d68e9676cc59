#!/usr/bin/env python3
"""Batch inputs for timing korvi-cli per item: links.txt (valid share links, one a line) and
texts.jsonl (import box texts of about 450 bytes as JSON strings). Node lines for the
configuration commands come from parse-link over links.txt.

Usage: gen_lines.py OUT_DIR [COUNT]
"""
import base64
import json
import os
import sys

out = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000


def uuid_for(i):
    return "%08x-3d5e-4f60-8a9b-%012x" % ((i * 2654435761) & 0xFFFFFFFF, i)


def link(i):
    n = str(i)
    k = i % 4
    if k == 0:
        return ("vless://" + uuid_for(i) + "@node" + n + ".example.com:443?type=tcp&security=reality"
                "&pbk=Zl9kS2V5X0tleV9LZXlfS2V5X0tleV9LZXlfS2V5&sid=ab12cd34&sni=www.site" + n +
                ".com&fp=chrome&flow=xtls-rprx-vision#%D0%A3%D0%B7%D0%B5%D0%BB%20" + n)
    if k == 1:
        body = json.dumps({"v": "2", "ps": "VMess " + n, "add": "vm" + n + ".example.net", "port": "443",
                           "id": uuid_for(i), "aid": "0", "net": "ws", "type": "none",
                           "host": "cdn.example.net", "path": "/ws?ed=2048", "tls": "tls",
                           "sni": "cdn.example.net", "alpn": "", "fp": "chrome"})
        return "vmess://" + base64.b64encode(body.encode()).decode()
    if k == 2:
        return ("trojan://pass" + n + "@tr" + n + ".example.org:8443?type=grpc&security=tls&serviceName=grpc" +
                n + "&sni=tr.example.org#Trojan%20" + n)
    secret = base64.urlsafe_b64encode(("chacha20-ietf-poly1305:secret-" + n).encode()).decode().rstrip("=")
    return "ss://" + secret + "@ss" + n + ".example.com:8388#SS%20" + n


os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "links.txt"), "w") as f:
    for i in range(count):
        f.write(link(i) + "\n")
chat = ["Привет! Держи новые ключи:", "ок, спасибо 👍", "смотри тут (и тут)."]
with open(os.path.join(out, "texts.jsonl"), "w") as f:
    for i in range(count):
        text = chat[i % 3] + "\n" + link(2 * i) + "\n" + link(2 * i + 2) + " " + chat[(i + 1) % 3]
        f.write(json.dumps(text, ensure_ascii=False) + "\n")
