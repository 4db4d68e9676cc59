#!/bin/bash
# Compares two korvi-cli builds on deep, huge and malformed lines: standard output, standard
# error, exit code and app.log (time stamps cut) of every batch command, line by line (--jsonl)
# and each line alone (the single-argument form).
# Usage: run.sh OLD_CLI NEW_CLI
set -u
old=$1
new=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_edges.py" "$work"
fail=0
cases=0
compare() {  # label input args...
  local label=$1 input=$2
  shift 2
  # One data folder for both sides in turn: its path is part of some answers.
  for side in old new; do
    local cli=$old
    [ "$side" = new ] && cli=$new
    rm -rf "$work/$side" "$work/data"
    mkdir -p "$work/$side" "$work/data"
    "$cli" --data-dir "$work/data" "$@" <"$input" >"$work/$side/out" 2>"$work/$side/err"
    echo $? >"$work/$side/rc"
    sed 's/^\[[0-9-]* [0-9:]*\] //' "$work/data/app.log" >"$work/$side/log" 2>/dev/null || : >"$work/$side/log"
  done
  cases=$((cases + 1))
  for part in out err rc log; do
    if ! cmp -s "$work/old/$part" "$work/new/$part"; then
      echo "DIFFERENT: $label: $part"
      diff <(head -c 3000 "$work/old/$part") <(head -c 3000 "$work/new/$part") | head -10
      fail=1
    fi
  done
}
for job in "parse-link links.txt" "import texts.jsonl" "xray-config nodes.jsonl" "singbox-config nodes.jsonl" \
  "link nodes.jsonl" "label nodes.jsonl"; do
  set -- $job
  compare "$1 --jsonl" "$work/$2" "$1" --jsonl
  lines=$(wc -l <"$work/$2")
  for n in $(seq 1 "$lines"); do
    sed -n "${n}p" "$work/$2" | head -c -1 >"$work/one"
    compare "$1 - (line $n)" "$work/one" "$1" -
  done
done
echo "$cases comparisons"
if [ $fail -ne 0 ]; then
  echo "differences found"
  exit 1
fi
echo "all identical"
