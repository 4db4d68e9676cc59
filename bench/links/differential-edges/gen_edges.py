#!/usr/bin/env python3
"""Deep, huge and malformed lines for comparing two builds' batch commands.

Usage: gen_edges.py DIR   writes nodes.jsonl (node lines), texts.jsonl (import lines) and
links.txt (link lines) into DIR.
"""
import base64
import json
import sys

UUID = "6a8b1b3e-1111-2222-3333-444455556666"
VLESS = ("vless://" + UUID + "@h.example:443?type=ws&security=tls&sni=s.example&path=%2Fp#Node")


def node_lines():
    base = {"ip": "1.2.3.4", "port": 443, "id": UUID, "proto": "vless", "type": "ws"}
    yield json.dumps(base).encode()
    # Deep: lists and objects nested past the reader's depth limit, and just inside it.
    for depth in (5, 200, 511, 512, 513, 600, 5000):
        yield ('{"ip":"1.2.3.4","id":"' + UUID + '","x":' + "[" * depth + "]" * depth + "}").encode()
        yield ('{"ip":"1.2.3.4","id":"' + UUID + '","x":' + '{"a":' * depth + "1" + "}" * depth + "}").encode()
    # Huge: long values and many keys, past the parser kept for short lines.
    yield json.dumps(dict(base, path="/" + "p" * 70000)).encode()
    yield json.dumps(dict(base, host=",".join("h%d.example" % i for i in range(20000)))).encode()
    yield json.dumps(dict(base, **{"k%d" % i: i for i in range(5000)})).encode()
    yield json.dumps(dict(base, **{"k%d" % i: "v" for i in range(70)})).encode()
    many = dict(base, **{"k%d" % i: "v" for i in range(70)})
    yield (json.dumps(many)[:-1] + ',"k3":"again"}').encode()  # a repeat past 64 keys
    yield (json.dumps(base)[:-1] + ',"zz":1,"q":2,"zz":3}').encode()  # a repeated unknown key
    yield (json.dumps(base)[:-1] + ',"port":8443}').encode()  # a repeated known key
    # Malformed: broken UTF-8, escapes, numbers the readers type differently, cut texts.
    raw = json.dumps(base).encode()
    for bad in (b"\xff", b"\xc3", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\xe2\x82", b"\x7f",
                b"\xc2\x85", b"\xc2\x9b[31m"):
        yield raw[:-1] + b',"name":"' + bad + b'"}'
        yield raw[:-1] + b',"' + bad + b'":"v"}'
    for value in ("-0", "-0.0", "0e5", "1E400", "-1E400", "1e-400", "18446744073709551616",
                  "-9223372036854775809", "123456789012345678901234567890", "0.1e1", "01", "1.", ".5",
                  "true", "null", '"\\u0000"', '"\\ud800"', '"\\udc00\\ud800"', '"\\u00e9\\n\\t"', '"\\x"'):
        yield raw[:-1] + b',"port":' + value.encode() + b"}"
        yield raw[:-1] + b',"alterId":' + value.encode() + b"}"
    for cut in (1, 10, len(raw) - 1):
        yield raw[:cut]
    yield b"\xef\xbb\xbf" + raw  # a byte-order mark
    yield b" \t" + raw + b" \t"
    yield b"[" + raw + b"]"
    yield b""


def import_lines():
    yield json.dumps("Держи: " + VLESS + " и ещё " + VLESS.replace("Node", "Two")).encode()
    yield json.dumps(" ".join([VLESS + str(i) for i in range(5000)])).encode()  # huge
    yield json.dumps(("x" * 100000) + " " + VLESS).encode()
    yield json.dumps(VLESS + "\u0000\u001b[31m\u007f\u0085").encode()
    yield json.dumps("vmess://" + base64.b64encode(json.dumps(
        {"add": "a.example", "port": "443", "id": UUID, "ps": "deep" + "[" * 600}).encode()).decode()).encode()
    nested = {"outbounds": [{"type": "vless", "server": "a.example", "server_port": 443, "uuid": UUID,
                             "tls": {"enabled": True, "x": [[[[[[[[[[[]]]]]]]]]]]}}]}
    yield json.dumps(json.dumps(nested)).encode()
    yield json.dumps('{"outbounds":' + "[" * 600 + "]" * 600 + "}").encode()
    yield b'"' + VLESS.encode() + b'\xff"'
    yield b'"' + VLESS.encode() + b'\xed\xa0\x80"'
    yield b'"' + VLESS.encode() + b'\\ud800"'
    yield b'"' + VLESS.encode() + b'\\u00e9"'
    yield b'"' + VLESS.encode() + b'\\q"'
    yield b'"' + VLESS.encode()
    yield b'"a\tb"'
    yield b"42"
    yield b"{}"
    yield b""
    yield b"\xef\xbb\xbf" + json.dumps(VLESS).encode()


def link_lines():
    yield VLESS.encode()
    yield (VLESS + "&x=" + "y" * 100000).encode()
    yield ("vless://" + UUID + "@h.example:443?" + "&".join("k%d=v" % i for i in range(3000))).encode()
    yield ("vmess://" + base64.b64encode(("{" * 600 + "}" * 600).encode()).decode()).encode()
    yield ("vmess://" + base64.b64encode(json.dumps({"add": "a", "port": 1, "id": UUID, "x": [[[]]] * 3}).encode()).decode()).encode()
    yield VLESS.encode() + b"\xff\xfe"
    yield VLESS.encode().replace(b"Node", b"%FF%C3%28")
    yield b"vless://@:"
    yield b""


def main():
    out = sys.argv[1]
    for name, lines in (("nodes.jsonl", node_lines()), ("texts.jsonl", import_lines()), ("links.txt", link_lines())):
        with open(out + "/" + name, "wb") as f:
            for line in lines:
                f.write(line + b"\n")


if __name__ == "__main__":
    main()
