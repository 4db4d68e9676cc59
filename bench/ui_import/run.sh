#!/bin/bash
# Runs each case of bench_ui_import in a process of its own, REPEATS times, and prints the
# median of every counter per case (a capped run is listed as such).
# run.sh BENCH_UI_IMPORT [REPEATS] [CASE...]; a CASE is a benchmark name such as
# BM_ImportPasteStall/50000 (all cases when none is given).
set -euo pipefail
bench=$(realpath "$1")
repeats=${2:-3}
shift $(($# >= 2 ? 2 : $#))
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  mapfile -t cases < <("$bench" --benchmark_list_tests | sed 's#/iterations:.*##')
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "# $(date -u '+%F %T') UTC, nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), $bench"
for case in "${cases[@]}"; do
  for run in $(seq "$repeats"); do
    out="$work/$(echo "$case" | tr '/' '_')-$run"
    mkdir -p "$out.rt"
    status=0
    XDG_RUNTIME_DIR="$out.rt" QT_QPA_PLATFORM=offscreen "$bench" --benchmark_filter="^$case/" \
      --benchmark_out="$out.json" --benchmark_out_format=json >"$out.log" 2>"$out.err" || status=$?
    if [ "$status" -ne 0 ]; then
      grep -h capped "$out.err" >"$out.capped" || echo "exit $status" >"$out.capped"
      rm -f "$out.json"
    fi
  done
done
python3 - "$work" "${cases[@]}" <<'EOF'
import glob, json, os, statistics, sys
work, cases = sys.argv[1], sys.argv[2:]
for case in cases:
    stem = os.path.join(work, case.replace('/', '_'))
    runs, capped = [], []
    for path in sorted(glob.glob(stem + '-*')):
        if path.endswith('.json'):
            runs += json.load(open(path))['benchmarks']
        elif path.endswith('.capped'):
            capped.append(open(path).read().strip())
    keys = sorted({k for r in runs for k, v in r.items() if isinstance(v, (int, float))
                   and k not in ('family_index', 'per_family_instance_index', 'repetitions',
                                 'repetition_index', 'threads', 'iterations', 'real_time', 'cpu_time')})
    figures = ', '.join('%s %.6g' % (k, statistics.median(r[k] for r in runs if k in r)) for k in keys)
    label = runs[-1].get('label', '') if runs else ''
    print('%s: %d run(s)%s; %s%s' % (case, len(runs), ', %d capped (%s)' % (len(capped), capped[0]) if capped else '',
                                    figures, ('; ' + label) if label else ''))
EOF
