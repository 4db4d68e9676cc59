#!/bin/bash
# Microseconds per item of korvi-cli's batch commands, process start subtracted: the median of
# five runs over N lines less the median over one line, divided by N-1. Also Python's json.loads
# of the same JSON lines, the yardstick for comparing machines.
# Usage: per_item.sh CLI [N]   (CLI may be a list: "old new" are timed in turns)
set -eu
clis=$1
count=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_lines.py" "$work" "$count"
first=${clis%% *}
mkdir -p "$work/data"
"$first" --data-dir "$work/data" parse-link --jsonl <"$work/links.txt" >"$work/nodes.jsonl"
for f in links.txt texts.jsonl nodes.jsonl; do head -n 1 "$work/$f" >"$work/one-$f"; done

# median_ns CLI ARGS... < input: the median wall time of five runs in nanoseconds.
median_ns() {
  local input=$1
  shift
  local times=()
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" <"$input" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    times+=($((t1 - t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

per_item() {  # cli input args...
  local cli=$1 input=$2
  shift 2
  local many one
  many=$(median_ns "$work/$input" "$cli" --data-dir "$work/data" "$@")
  one=$(median_ns "$work/one-$input" "$cli" --data-dir "$work/data" "$@")
  python3 -c "print('%.3f' % (($many - $one) / 1000.0 / ($count - 1)))"
}

n=0
for cli in $clis; do
  n=$((n + 1))
  echo "build $n: $cli"
done
printf '%-28s' "item"
n=0
for cli in $clis; do
  n=$((n + 1))
  printf ' %14s' "build $n"
done
echo
for job in "parse-link links.txt" "import texts.jsonl" "xray-config nodes.jsonl" "singbox-config nodes.jsonl" \
  "link nodes.jsonl"; do
  set -- $job
  printf '%-28s' "$1 --jsonl (µs)"
  for cli in $clis; do printf ' %14s' "$(per_item "$cli" "$2" "$1" --jsonl)"; done
  echo
done
python3 - "$work" <<'P'
import json, sys, time
work = sys.argv[1]
for name, f in (("json.loads links (node lines)", "nodes.jsonl"), ("json.loads import lines", "texts.jsonl")):
    lines = open(f"{work}/{f}", encoding="utf-8").read().splitlines()
    best = None
    for _ in range(5):
        t0 = time.perf_counter()
        for l in lines:
            json.loads(l)
        t = (time.perf_counter() - t0) / len(lines) * 1e6
        best = t if best is None else min(best, t)
    print("%-28s %14.3f" % (name + " (µs)", best))
P
echo "import line bytes: $(python3 -c "import sys; l=open('$work/texts.jsonl','rb').read().splitlines(); print(sum(map(len,l))//len(l))")"
echo "node line bytes: $(python3 -c "import sys; l=open('$work/nodes.jsonl','rb').read().splitlines(); print(sum(map(len,l))//len(l))")"
