#!/usr/bin/env bash
# Another program rewrites a clean, open 1 MB Markdown file: time from the write
# until the page reports the new text, against the watcher's 250 ms debounce
# plus 1.2 × the page's own load of that text (the load time the program
# measures from handing the text to the page, building and passing the message
# included, to the page's first report of it).
#   bench/window/compare_outside_reload.sh BUILD_DIR [RUNS]
# Needs a display (run under xvfb-run -a dbus-run-session -- when there is none).
set -euo pipefail
build=${1:?usage: compare_outside_reload.sh BUILD_DIR [RUNS]}
runs=${2:-9}
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data KESTRO_WEB_DIR=$build/web
export KESTRO_UPDATE_FEED_URL= KESTRO_TEST_TRACE_SHOWN=1
doc=$home/big.md
make_version() {  # path n: a 1 MB document whose first heading carries n
  python3 - "$1" "$2" <<'PY'
import sys
path, n = sys.argv[1], sys.argv[2]
para = "这是一段用于测试的中文文字，包含 **粗体**、`代码` 和 [链接](https://example.com)。 Mixed English words too.\n\n"
parts = [f"# 版本 {n}\n\n"]
size, i = 0, 0
while size < 1_000_000:
    block = f"## 第 {i} 节\n\n" + para * 6 + "- 列表项一\n- 列表项二\n\n"
    parts.append(block)
    size += len(block.encode())
    i += 1
with open(path, "w", encoding="utf-8") as f:
    f.write("".join(parts))
PY
}
# The file comes from the recorded session, so it is the first document the page shows.
mkdir -p "$XDG_DATA_HOME/Kestro/native"
printf '{"openFiles":["%s"],"activeFile":"%s"}' "$doc" "$doc" > "$XDG_DATA_HOME/Kestro/native/session.json"
make_version "$doc" 0
for i in $(seq "$runs"); do make_version "$home/v$i.md" "$i"; done
exec {out}< <("$build/kestro" 2>"${KESTRO_BENCH_STDERR:-/dev/null}" & echo "pid $!"; wait)
read -r -u "$out" _ pid
next_shown() {  # prints the page's own load time and the wall time of the next report
  local line load transition wall
  while IFS= read -r -t 60 -u "$out" line; do
    [ -n "${KESTRO_BENCH_DEBUG:-}" ] && echo "$(date +%s%3N) $line" >&2
    case $line in shown\ *) read -r load transition wall <<< "${line#shown }"; echo "$load $wall"; return 0 ;; esac
  done
  echo "no report within 60 s" >&2
  exit 1
}
read -r first _ < <(next_shown)
sleep 2
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
d=(); l=(); o=()
for i in $(seq "$runs"); do
  sleep 1
  start=$(date +%s%N)
  [ -n "${KESTRO_BENCH_DEBUG:-}" ] && echo "$(date +%s%3N) mv $i" >&2
  # A save that renames the new file into place; the time is taken right
  # before the rename, so starting a process is not counted.
  written=$(python3 -c 'import os, sys, time
t = time.time_ns() // 1000000
os.replace(sys.argv[1], sys.argv[2])
print(t)' "$home/v$i.md" "$doc")
  read -r load shown < <(next_shown)
  end=$(date +%s%N)
  d+=($(( shown - written )))
  o+=($(( (end - start) / 1000000 )))
  l+=("$load")
done
dm=$(printf '%s\n' "${d[@]}" | median)
om=$(printf '%s\n' "${o[@]}" | median)
lm=$(printf '%s\n' "${l[@]}" | median)
echo "first load of the 1 MB file: ${first} ms"
echo "outside write → new text reported (the program's report time), median: ${dm} ms (runs: ${d[*]})"
echo "the same seen from this script (starting the writer and reading the report included), median: ${om} ms"
echo "the page's own load of the new text, median: ${lm} ms (runs: ${l[*]})"
awk -v d="$dm" -v l="$lm" 'BEGIN {printf "ratio write→shown / (250 ms + 1.2 × load): %.2f (target <= 1.0)\n", d/(250+1.2*l)}'
