#!/usr/bin/env bash
# Typing in long documents, in the running program, side by side in one run:
# for a 10 KB, a 1 MB and a 10 MB document (bench/window/make_typing_docs.py),
# in the rich view and in source mode —
#  - key press (the display server's time) → the window holds the new text
#    (the page's report applied), median and p95;
#  - bytes crossing the bridge per report while typing (median, max);
#  - the page's own load of the document (hand-over → first report), i.e.
#    open → editable.
# The ratio of each p95 to the 10 KB document's in the same mode is printed
# (target: <= 1.2 for 1 MB).
# SETTLE=S waits S seconds after the document shows before the click (default
# 2: typing begins while a long document is still being read into the rich
# view; 12 lets the 1 MB document be read whole first).
#   bench/window/typing_latency.sh BUILD_DIR [KEYS]
# Needs a display and a session bus (xvfb-run -a dbus-run-session -- ...) and xdotool.
set -euo pipefail
build=$(cd "${1:?usage: typing_latency.sh BUILD_DIR [KEYS]}" && pwd)
keys=${2:-60}
command -v xdotool >/dev/null || { echo "needs xdotool"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data KESTRO_WEB_DIR=$build/web
export KESTRO_UPDATE_FEED_URL= KESTRO_TEST_TRACE_TYPING=1 KESTRO_TEST_TRACE_SHOWN=1 KESTRO_TEST_TRACE_BRIDGE=1
python3 "$here/make_typing_docs.py" "$home/docs"

percentiles() {  # prints "median p95 max" of the numbers on stdin
  sort -n | awk '{a[NR]=$1} END {if (!NR) {print "- - -"; exit}
    m=(NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2); p=a[int(NR*0.95+0.999)]; print m, p, a[NR]}'
}

run() {  # DOC MODE → the program's trace in $home/trace.txt
  local doc=$home/docs/$1 mode=$2
  rm -rf "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  mkdir -p "$XDG_DATA_HOME/Kestro/native" "$XDG_CONFIG_HOME/kestro"
  printf '{"openFiles":["%s"],"activeFile":"%s"}' "$doc" "$doc" > "$XDG_DATA_HOME/Kestro/native/session.json"
  printf '{"kestro.settings":{"autoSave":false}}' > "$XDG_CONFIG_HOME/kestro/defaults.json"
  : > "$home/trace.txt"
  "$build/kestro" >> "$home/trace.txt" 2>>"${KESTRO_BENCH_LOG:-/dev/null}" &
  pid=$!
  for _ in $(seq 900); do grep -q '^shown' "$home/trace.txt" && break; sleep 0.1; done
  grep -q '^shown' "$home/trace.txt" || { echo "$1: the document was never shown"; exit 1; }
  sleep "${SETTLE:-2}"
  local win
  win=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) 160 click 1
  sleep 0.5
  if [ "$mode" = source ]; then xdotool key --window "$win" ctrl+e; sleep 3; fi
  # Typing starts in the middle of the text: every edit has a long text after it.
  xdotool key --window "$win" ctrl+Home Down Down Down End
  sleep 1
  echo typing >> "$home/trace.txt"
  for _ in $(seq $((keys / 4))); do
    xdotool type --delay 90 "ab中d"
    sleep 0.3
  done
  sleep 2
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

printf '%-7s %-7s %10s %10s %10s %12s %12s %10s\n' doc mode "load ms" "key p50" "key p95" "bytes p50" "bytes max" "p95 ratio"
for mode in ${MODES:-rich source}; do
  base=
  for doc in ${DOCS:-10kb.md 1mb.md 10mb.md}; do
    run "$doc" "$mode"
    load=$(grep '^shown' "$home/trace.txt" | head -1 | cut -d' ' -f2)
    read -r k50 k95 _ < <(sed -n '/^typing/,$p' "$home/trace.txt" | grep '^key ' | cut -d' ' -f2 | percentiles)
    read -r b50 _ bmax < <(sed -n '/^typing/,$p' "$home/trace.txt" | grep '^bridge ' | cut -d' ' -f2 | percentiles)
    [ -z "$base" ] && base=$k95
    ratio=$(awk -v a="$k95" -v b="$base" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
    printf '%-7s %-7s %10s %10s %10s %12s %12s %10s\n' "${doc%.md}" "$mode" "$load" "$k50" "$k95" "$b50" "$bmax" "$ratio"
  done
done
