#!/bin/bash
# Compares how two korvi-cli builds load servers.json: for each generated file, `nodes` (the
# start-up load, which may seed and save) and `import --add` of one link (which saves the whole
# record). Standard output, standard error, exit codes, app.log without its time stamps and the
# saved servers.json (a new random device id left out) must be the same bytes.
# Usage: run.sh OLD_CLI NEW_CLI [SEEDS] [FILES PER SEED]
set -u
old=$1
new=$2
seeds=${3:-"1 2"}
count=${4:-400}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Its own runtime folder: another copy of the program may be running on this machine.
export XDG_RUNTIME_DIR="$work/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
link='vless://0b6a5e3c-3d5e-4f60-8a9b-000000000001@added.example:443?security=tls#Новый'
fail=0
cases=0
for seed in $seeds; do
  rm -rf "$work/in"
  python3 "$here/gen_files.py" "$work/in" "$seed" "$count"
  for file in "$work"/in/*.json; do
    for side in old new; do
      cli=$old
      [ "$side" = new ] && cli=$new
      d="$work/$side"
      rm -rf "$d"
      mkdir -p "$d/data"
      cp "$file" "$d/data/servers.json"
      "$cli" --data-dir "$d/data" nodes >"$d/out" 2>"$d/err"
      echo "rc $?" >>"$d/out"
      "$cli" --data-dir "$d/data" import --add "$link" >>"$d/out" 2>>"$d/err"
      echo "rc $?" >>"$d/out"
      sed -e 's/^\[[0-9-]* [0-9:]*\] //' -e 's/broken-[0-9-]*/broken-/' "$d/data/app.log" >"$d/log" 2>/dev/null || : >"$d/log"
      grep -v '"device_id"' "$d/data/servers.json" >"$d/servers" 2>/dev/null || : >"$d/servers"
      ls "$d/data" | sed 's/broken-.*/broken-/' >"$d/files"
    done
    cases=$((cases + 1))
    for part in out err log servers files; do
      if ! cmp -s "$work/old/$part" "$work/new/$part"; then
        echo "DIFFERENT: seed $seed $(basename "$file"): $part"
        diff <(head -c 3000 "$work/old/$part") <(head -c 3000 "$work/new/$part") | head -10
        fail=1
      fi
    done
  done
  echo "seed $seed: $(ls "$work/in" | wc -l) files"
done
echo "$cases files compared"
[ $fail -eq 0 ] && echo "all identical"
exit $fail
