#!/usr/bin/env bash
# Autosave of an open 1 MB Markdown file while a person types in bursts, with
# pauses as long as the autosave delay (500 ms here) so that keys land while
# the save runs:
#  - every main-thread step of each autosave (asking the page, then writing the
#    file: encode, write, fsync, rename), longest and 95th percentile (target:
#    longest <= 30 ms);
#  - key press (the display server's time) → the window takes the page's report
#    of it, median and 95th percentile, with autosave on and, for reference,
#    off; the same typing both times (target: p95 moves by <= 10 %).
#   bench/window/autosave_typing.sh BUILD_DIR [BURSTS]
# Needs a display and a session bus (xvfb-run -a dbus-run-session -- ...) and xdotool.
set -euo pipefail
build=${1:?usage: autosave_typing.sh BUILD_DIR [BURSTS]}
bursts=${2:-40}
command -v xdotool >/dev/null || { echo "needs xdotool"; exit 1; }
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data KESTRO_WEB_DIR=$build/web
export KESTRO_UPDATE_FEED_URL= KESTRO_TEST_TRACE_TYPING=1 KESTRO_TEST_TRACE_SHOWN=1
doc=$home/big.md
python3 - "$doc" <<'PY'
import sys
para = "这是一段用于测试的中文文字，包含 **粗体**、`代码` 和 [链接](https://example.com)。 Mixed English words too.\n\n"
parts, size, i = ["# 自动保存\n\n"], 0, 0
while size < 1_000_000:
    block = f"## 第 {i} 节\n\n" + para * 6 + "- 列表项一\n- 列表项二\n\n"
    parts.append(block)
    size += len(block.encode())
    i += 1
open(sys.argv[1], "w", encoding="utf-8").write("".join(parts))
PY
mkdir -p "$XDG_DATA_HOME/Kestro/native" "$XDG_CONFIG_HOME/kestro"
printf '{"openFiles":["%s"],"activeFile":"%s"}' "$doc" "$doc" > "$XDG_DATA_HOME/Kestro/native/session.json"

percentiles() {  # prints "median p95 max" of the numbers on stdin
  sort -n | awk '{a[NR]=$1} END {if (!NR) {print "- - -"; exit}
    m=(NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2); p=a[int(NR*0.95+0.999)]; print m, p, a[NR]}'
}

run() {  # autosave on|off → leaves the program's trace in $home/trace.txt
  local autosave=$1
  printf '{"kestro.settings":{"autoSave":%s,"autoSaveDelay":500}}' "$autosave" > "$XDG_CONFIG_HOME/kestro/defaults.json"
  "$build/kestro" > "$home/trace.txt" 2>/dev/null &
  pid=$!
  for _ in $(seq 600); do grep -q '^shown' "$home/trace.txt" && break; sleep 0.1; done
  grep -q '^shown' "$home/trace.txt" || { echo "the document was never shown"; exit 1; }
  sleep 2
  local win
  win=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # Into the text, then to the end of the first line.
  xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) 120 click 1
  sleep 0.5
  xdotool key --window "$win" ctrl+Home End
  sleep 1
  RANDOM=7
  for _ in $(seq "$bursts"); do
    xdotool type --delay 70 "abcd"
    # The autosave timer starts at the burst's last report: resume typing
    # around the moment it fires.
    sleep "0.$((560 + RANDOM % 200))"
  done
  sleep 2
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

run true
cp "$home/trace.txt" "$home/on.txt"
run false
read -r kon_m kon_p kon_max < <(grep '^key ' "$home/on.txt" | cut -d' ' -f2 | percentiles)
read -r koff_m koff_p koff_max < <(grep '^key ' "$home/trace.txt" | cut -d' ' -f2 | percentiles)
read -r a_m a_p a_max < <(grep '^autosave ' "$home/on.txt" | cut -d' ' -f2 | percentiles)
echo "autosave steps: $(grep -c '^autosave ' "$home/on.txt"), median ${a_m} ms, p95 ${a_p} ms, longest ${a_max} ms (target <= 30 ms)"
echo "key → report with autosave: $(grep -c '^key ' "$home/on.txt") keys, median ${kon_m} ms, p95 ${kon_p} ms, longest ${kon_max} ms"
echo "key → report without autosave: $(grep -c '^key ' "$home/trace.txt") keys, median ${koff_m} ms, p95 ${koff_p} ms, longest ${koff_max} ms"
awk -v a="$kon_p" -v b="$koff_p" 'BEGIN {printf "p95 with / without autosave: %.2f (target <= 1.10)\n", a/b}'
