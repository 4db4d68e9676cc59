#!/bin/bash
# Compares the configuration commands of two korvi-cli builds over mutated nodes: every output
# byte, the errors and the exit codes must be the same.
# Usage: run.sh OLD_CLI NEW_CLI [COUNT] [SEEDS] [SINGLE]
#   COUNT nodes per seed (default 3000), SEEDS how many seeds (default 3), SINGLE how many of each
#   seed's nodes also go through the one-node (pretty) form (default 150).
set -u
old=$1
new=$2
count=${3:-3000}
seeds=${4:-3}
single=${5:-150}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The data folder goes into the log path: Cyrillic, a quote and a backslash test its escaping.
data="$work/Данные \"q\" \\b"
mkdir -p "$data"
fail=0
cases=0

compare() {  # label, then the command's arguments; input on stdin from $input
  local label=$1
  shift
  "$old" --data-dir "$data" "$@" <"$input" >"$work/old.out" 2>"$work/old.err"
  local rc_old=$?
  "$new" --data-dir "$data" "$@" <"$input" >"$work/new.out" 2>"$work/new.err"
  local rc_new=$?
  cases=$((cases + 1))
  if [ $rc_old -ne $rc_new ] || ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.err" "$work/new.err"; then
    echo "DIFFERENT: $label (exit $rc_old vs $rc_new)"
    diff <(head -c 20000 "$work/old.out") <(head -c 20000 "$work/new.out") | head -20
    diff "$work/old.err" "$work/new.err" | head -5
    fail=1
  fi
}

for seed in $(seq 1 "$seeds"); do
  input="$work/nodes-$seed.jsonl"
  python3 "$here/gen_nodes.py" "$count" "$seed" >"$input"
  for dns in "" --no-dns-leak; do
    for kill in "" --no-kill-switch; do
      for turbo in "" --no-turbo; do
        # shellcheck disable=SC2086
        compare "seed $seed xray-config --jsonl $dns $kill $turbo" xray-config --jsonl $dns $kill $turbo
      done
    done
  done
  compare "seed $seed singbox-config --jsonl" singbox-config --jsonl
  compare "seed $seed link --jsonl" link --jsonl
  compare "seed $seed label --jsonl" label --jsonl
  lines=$(wc -l <"$input")
  ok=0
  for n in $(seq 1 "$single"); do
    line=$(sed -n "$(( (n * 7919) % lines + 1 ))p" "$input")
    printf '%s' "$line" >"$work/one.json"
    input_saved=$input
    input="$work/one.json"
    compare "seed $seed xray-config - (line $n)" xray-config -
    compare "seed $seed xray-config --no-turbo --no-dns-leak - (line $n)" xray-config --no-turbo --no-dns-leak -
    compare "seed $seed singbox-config - (line $n)" singbox-config -
    input=$input_saved
    ok=$((ok + 1))
  done
  built=$("$new" --data-dir "$data" xray-config --jsonl <"$input" | grep -c '^{"config"')
  echo "seed $seed: $(wc -l <"$input") lines, $built built by xray-config, $ok single nodes"
done
echo "$cases comparisons"
if [ $fail -ne 0 ]; then
  echo "differences found"
  exit 1
fi
echo "all identical"
