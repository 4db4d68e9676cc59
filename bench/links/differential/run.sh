#!/bin/sh
# Compares two korvi-cli builds on generated input: parse-link --jsonl and import --jsonl standard
# output, standard error and app.log (time stamps cut).
# Usage: run.sh OLD_CLI NEW_CLI [seeds] [links per seed]
set -eu
old=$1
new=$2
seeds=${3:-"1 2 3"}
count=${4:-20000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# compare LABEL PART...: the named outputs of both sides must be the same bytes.
compare() {
  label=$1
  shift
  for part in "$@"; do
    if ! cmp -s "$work/old/$part" "$work/new/$part"; then
      echo "$label: $part differs"
      diff "$work/old/$part" "$work/new/$part" | head -20
      status=1
    fi
  done
}
for seed in $seeds; do
  mkdir -p "$work/in"
  python3 "$here/gen.py" "$work/in" "$seed" "$count"
  for cmd in parse-link import; do
    input="$work/in/links.txt"
    [ "$cmd" = import ] && input="$work/in/texts.jsonl"
    for side in old new; do
      cli=$old
      [ "$side" = new ] && cli=$new
      rm -rf "$work/$side"
      mkdir -p "$work/$side/data"
      "$cli" --data-dir "$work/$side/data" "$cmd" --jsonl <"$input" >"$work/$side/out" 2>"$work/$side/err" || true
      sed 's/^\[[0-9-]* [0-9:]*\] //' "$work/$side/data/app.log" >"$work/$side/log" 2>/dev/null || : >"$work/$side/log"
    done
    compare "seed $seed $cmd" out err log
    echo "seed $seed $cmd: $(wc -l <"$input") inputs, $(wc -l <"$work/new/log") log lines compared"
  done
  # The whole paste at once: the pretty answer, and adding it to a stored list.
  for side in old new; do
    cli=$old
    [ "$side" = new ] && cli=$new
    rm -rf "$work/$side"
    mkdir -p "$work/$side/data"
    "$cli" --data-dir "$work/$side/data" import - <"$work/in/paste.txt" >"$work/$side/pretty" 2>&1 || true
    "$cli" --data-dir "$work/$side/data" import --add - <"$work/in/paste.txt" >"$work/$side/added" 2>&1 || true
    # The device id is random in every new store.
    grep -v "\"device_id\"" "$work/$side/data/servers.json" >"$work/$side/servers" 2>/dev/null || : >"$work/$side/servers"
  done
  compare "seed $seed paste" pretty added servers
  echo "seed $seed paste: $(wc -c <"$work/in/paste.txt") bytes, $(grep -c '"ip"' "$work/new/servers") stored nodes compared"
done
exit $status
