#!/bin/bash
# Peak memory and time of `korvi-cli import --add -` for a pasted text of share links.
# import_peak.sh KORVI_CLI [SIZE_MB] [SERVERS_JSON]: the program runs from a private copy, so its
# data folder (the program's own folder) starts empty, or with SERVERS_JSON in it.
set -euo pipefail
cli=$(realpath "$1")
size=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home"
cp "$cli" "$work/bin/korvi-cli"
[ -n "${3:-}" ] && cp "$3" "$work/bin/servers.json"
python3 "$(dirname "$0")/gen_paste.py" "$work/paste.txt" "$size"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/home/share" \
  /usr/bin/time -f '%M KiB peak, %e s' "$work/bin/korvi-cli" import --add - <"$work/paste.txt"
echo "paste $(stat -c %s "$work/paste.txt") bytes, servers.json $(stat -c %s "$work/bin/servers.json") bytes"
