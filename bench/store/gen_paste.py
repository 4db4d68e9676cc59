#!/usr/bin/env python3
"""A pasted text of distinct, valid share links of every kind, for measuring import --add.

gen_paste.py OUT [SIZE_MB]: writes OUT, about SIZE_MB megabytes (10 by default).
"""
import base64
import json
import sys


def link(i):
    uid = "0b6a5e3c-3d5e-4f60-8a9b-%012x" % i
    host = "node%d.example.com" % i
    kind = i % 5
    if kind == 0:
        return ("vless://%s@%s:443?type=tcp&security=reality&pbk=Q7n2dX0fJcGQk5Xb9uYx0VYb2pQd6cTq3mKp1rEr1Ho"
                "&sid=6ba85179e30d4fc2&sni=www.example.org&fp=chrome&flow=xtls-rprx-vision#%%D0%%A3%%D0%%B7%%D0%%B5%%D0%%BB%%20%d"
                % (uid, host, i))
    if kind == 1:
        body = {"v": "2", "ps": "Узел %d" % i, "add": host, "port": "8443", "id": uid, "aid": "0",
                "net": "ws", "type": "none", "host": host, "path": "/ws?ed=2048", "tls": "tls"}
        return "vmess://" + base64.b64encode(json.dumps(body, ensure_ascii=False).encode()).decode()
    if kind == 2:
        return "trojan://%s@%s:443?security=tls&sni=%s&type=grpc&serviceName=svc#Trojan%%20%d" % (uid, host, host, i)
    if kind == 3:
        cred = base64.urlsafe_b64encode(("chacha20-ietf-poly1305:%s" % uid).encode()).decode().rstrip("=")
        return "ss://%s@%s:8388#SS%%20%d" % (cred, host, i)
    return "hysteria2://%s@%s:443?sni=%s&obfs=salamander&obfs-password=pw%d&insecure=0#Hy2%%20%d" % (
        uid, host, host, i, i)


def main():
    out = sys.argv[1]
    size = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    limit = int(size * 1000 * 1000)
    total = 0
    with open(out, "w", encoding="utf-8") as f:
        i = 0
        while total < limit:
            line = link(i) + "\n"
            total += len(line.encode())
            f.write(line)
            i += 1


if __name__ == "__main__":
    main()
