#!/usr/bin/env bash
# The search panel in the running program over the generated tree: the time
# from the end of the typing pause to the first results on screen, and to the
# last ("[search] 首批结果" and "[search] 完成" in the program's log), for a
# few queries typed into the panel. Needs a display (xvfb-run), xdotool.
# Usage: bench/search/first_result.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
work=${2:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
[[ -d $work/tree ]] || python3 "$here/make_tree.py" "$work"
export KESTRO_WEB_DIR=${KESTRO_WEB_DIR:-$build/web}
kestro=$build/kestro
source "$here/../../tests/integration/harness.sh"
find "$work/tree" -type f -exec cat {} + > /dev/null  # warm the cache
start_kestro "$work/tree"
sleep 3  # the workspace tree's first scan
xdotool key --clearmodifiers ctrl+shift+f
sleep 0.5
printf '%-12s %14s %14s\n' query "first ms" "last ms"
for q in workspace kestrel 'zz_nothing'; do
  xdotool key ctrl+a BackSpace
  sleep 0.5
  before=$(grep -c '\[search\] 完成' "$home/out.txt" || true)
  xdotool type --delay 30 "$q"
  for _ in $(seq 1 300); do
    [ "$(grep -c '\[search\] 完成' "$home/out.txt" || true)" -gt "$before" ] && break
    sleep 0.1
  done
  first=$(grep '\[search\] 首批结果' "$home/out.txt" | tail -1 | sed 's/.*首批结果 \([0-9]*\) ms.*/\1/')
  last=$(grep '\[search\] 完成' "$home/out.txt" | tail -1 | sed 's/.*完成 \([0-9]*\) ms.*/\1/')
  [ "$q" = zz_nothing ] && first=-
  printf '%-12s %14s %14s\n' "$q" "$first" "$last"
done
kill -TERM "$pid"; wait "$pid" || true; pid=
