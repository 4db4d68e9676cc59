#!/usr/bin/env python3
"""Data files for comparing how two korvi-cli builds load servers.json: one large ordinary file
and many odd, deep, huge and malformed ones. Writes OUT_DIR/NNNN.json.

Usage: gen_files.py OUT_DIR SEED [COUNT]
"""
import os
import random
import sys

out, seed = sys.argv[1], int(sys.argv[2])
count = int(sys.argv[3]) if len(sys.argv) > 3 else 400
rng = random.Random(seed)
os.makedirs(out, exist_ok=True)

KEYS = ['"ip"', '"port"', '"name"', '"id"', '"proto"', '"type"', '"host"', '"country"', '"ключ"', '"\\u0069p"',
        '"a\\"q"', '""', '"alterId"']
VALUES = ['"plain"', '""', '"Узел 🇩🇪"', '"a\\"b\\\\c\\/d\\n\\t"', '"\\u00e9\\u0000\\ud83d\\ude00"', '"\\ud800"',
          '"raw\x01ctl"', '0', '-0', '443', '-1', '1.5', '-0.0', '1e2', '1E400', '-1e-400', '0.1',
          '9223372036854775808', '18446744073709551615', '18446744073709551616', '-9223372036854775809', '01',
          'true', 'false', 'null', 'tru', '[]', '{}', '[1,{"a":2}]', '{"x":[null,"y"]}', '[1,]']
SETTINGS = ['"turbo": true', '"mode": "proxy"', '"device_id": "0123456789abcdef0123"', '"window": "1160x760"',
            '"x": {"y": [1.5, -0, null]}', '"servers": []', '"\\u0073ervers": []', '"auth_login": "\\u00e9"',
            '"killswitch": 0', '"web_base": "http://127.0.0.1:1/"']


def node(i):
    return ('{"name": "Узел %d", "ip": "10.%d.%d.%d", "port": %d, "id": "0b6a5e3c-3d5e-4f60-8a9b-%012d", '
            '"proto": "vless", "sni": "s%d.example", "pbk": "Zl9kS2V5X0tleV9L", "sid": "ab12", "fp": "chrome", '
            '"flow": "xtls-rprx-vision", "type": "tcp", "security": "reality", "country": "%s"}'
            % (i, i >> 16 & 255, i >> 8 & 255, i & 255, 443 + i % 3, i, i, "" if i % 3 else "Германия"))


def odd_object():
    members = []
    for _ in range(rng.randrange(8)):
        value = rng.choice(VALUES[:12]) if rng.random() < 0.7 else rng.choice(VALUES)
        members.append(rng.choice(KEYS) + rng.choice(["", " ", "\n"]) + ":" + value)
    return "{" + ",".join(members) + "}"


def write(n, text):
    with open(os.path.join(out, "%04d.json" % n), "wb") as f:
        f.write(text if isinstance(text, bytes) else text.encode("utf-8", "surrogatepass"))


write(0, '{"servers": [\n' + ",\n".join(node(i) for i in range(20000)) +
      '\n], "turbo": false, "device_id": "0123456789abcdef0123", "mode": "tun"}')
fixed = [
    '{"servers": [' + "[" * 199 + "]" * 199 + "]}",
    '{"servers": [' + "[" * 198 + "]" * 198 + "]}",
    '{"servers": [{"a":' + "[" * 198 + "]" * 198 + '}], "device_id": "0123456789abcdef0123"}',
    "\ufeff" + '{"servers": [' + node(1) + "]}",
    "[" + node(1) + "]", "null", "false", "", "{}", '{"servers": 5}', '{"servers": {"a": 1}}',
    '{"servers": [' + node(1) + '], "servers": [' + node(2) + "]}",
    '{"\\u0073ervers": [' + node(1) + "]}",
    '{"servers": [' + node(1) + ', 1, "x", null, [], ' + node(2) + "]}",
    '{"servers": [{"ip": "' + "x" * (2 << 20) + '", "port": 443}], "device_id": "0123456789abcdef0123"}',
    b'{"servers": [{"ip": "bad\xff\xfe", "port": 443}]}',
    '{"servers": [' + node(1) + ",]}",
    '{"servers": [' + node(1) + "] ",
    '{"servers": [' + node(1) + "]} x",
    '{"servers" : [ ' + node(1) + ' , ' + node(2) + ' ] , "mode" : "PROXY" }',
]
for n, text in enumerate(fixed, start=1):
    write(n, text)
for n in range(len(fixed) + 1, count):
    entries = [odd_object() if rng.random() < 0.8 else rng.choice(VALUES) for _ in range(rng.randrange(6))]
    parts = [rng.choice(SETTINGS) for _ in range(rng.randrange(3))]
    parts.append('"servers": [' + rng.choice([",", " ,\n "]).join(entries) + "]")
    if rng.random() < 0.5:
        parts.append(rng.choice(SETTINGS))
    text = "{" + ", ".join(parts) + "}"
    if rng.random() < 0.05:
        text = text[:rng.randrange(len(text) + 1)]
    write(n, text)
