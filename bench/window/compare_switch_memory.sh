#!/usr/bin/env bash
# Two measures of the running program with a session of 10 documents, two of
# them 1 MB of Markdown:
#  - switching between the two large documents (asked through the application's
#    open call, as the file manager does): from the request to the page's first
#    report of the new document, against the page's own load of that text
#    (target ratio <= 1.2);
#  - resident memory of the program and its web processes, next to the bare
#    WebKitGTK window on the same page.
#   bench/window/compare_switch_memory.sh BUILD_DIR [SWITCHES]
# Needs a display and a session bus (xvfb-run -a dbus-run-session -- ...).
# KESTRO_BENCH_LOG=FILE keeps the program's log.
set -euo pipefail
build=${1:?usage: compare_switch_memory.sh BUILD_DIR [SWITCHES]}
switches=${2:-10}
home=$(mktemp -d)
pid=
bare=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$bare" ] && kill "$bare" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data KESTRO_WEB_DIR=$build/web
export KESTRO_UPDATE_FEED_URL= KESTRO_TEST_TRACE_SHOWN=1
docs=$home/docs
mkdir -p "$docs" "$XDG_DATA_HOME/Kestro/native"
python3 - "$docs" <<'PY'
import os, sys
d = sys.argv[1]
para = "这是一段用于测试的中文文字，包含 **粗体**、`代码` 和 [链接](https://example.com)。 Mixed English words too.\n\n"
for name in ("big1.md", "big2.md"):
    big, i = f"# {name}\n\n", 0
    while len(big.encode()) < 1_000_000:
        big += f"## 第 {i} 节\n\n" + para * 6 + "- 列表项一\n- 列表项二\n\n"
        i += 1
    open(os.path.join(d, name), "w").write(big)
for k in range(8):
    open(os.path.join(d, f"note{k}.md"), "w").write(f"# 笔记 {k}\n\n" + para * 20)
PY
files=$(printf '"%s",' "$docs"/note*.md)
printf '{"openFiles":[%s"%s","%s"],"activeFile":"%s"}' "$files" "$docs/big1.md" "$docs/big2.md" "$docs/big2.md" \
  > "$XDG_DATA_HOME/Kestro/native/session.json"

exec {out}< <("$build/kestro" 2>${KESTRO_BENCH_LOG:-/dev/null} & echo "pid $!"; wait)
read -r -u "$out" _ pid
next_shown() {
  local line
  while IFS= read -r -t 60 -u "$out" line; do case $line in shown\ *) echo "${line#shown }"; return 0 ;; esac; done
  echo "no report within 60 s" >&2
  exit 1
}
next_shown > /dev/null
sleep 3
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
d=(); l=(); t=()
target=big1.md
for _ in $(seq "$switches"); do
  start=$(date +%s%N)
  gdbus call --session --dest io.github.kestro.Kestro --object-path /io/github/kestro/Kestro \
    --method org.gtk.Application.Open "['file://$docs/$target']" "" "{}" >/dev/null
  r=$(next_shown)
  d+=($(( ($(date +%s%N) - start) / 1000000 )))
  read -r load transition _ <<< "$r"
  l+=("$load")
  t+=("$transition")
  [ $target = big1.md ] && target=big2.md || target=big1.md
  sleep 1.5
done
dm=$(printf '%s\n' "${d[@]}" | median)
lm=$(printf '%s\n' "${l[@]}" | median)
tm=$(printf '%s\n' "${t[@]}" | median)
echo "switch begun in the program → new document reported, median: ${tm} ms (runs: ${t[*]})"
echo "the same from the outside (gdbus client start included), median: ${dm} ms"
echo "the page's own load of that document, median: ${lm} ms (runs: ${l[*]})"
awk -v d="$tm" -v l="$lm" 'BEGIN {printf "ratio switch / page load: %.2f (target <= 1.2)\n", d/l}'

# Resident memory: the program and every process it started (the web engine's).
rss_tree() {
  local total=0 p
  for p in "$1" $(pgrep -P "$1" || true); do
    total=$(( total + $(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0) ))
    for c in $(pgrep -P "$p" || true); do
      total=$(( total + $(awk '/^VmRSS:/ {print $2}' "/proc/$c/status" 2>/dev/null || echo 0) ))
    done
  done
  echo $total
}
kestro_kb=$(rss_tree "$pid")
kill -TERM "$pid"; wait "$pid" 2>/dev/null || true; pid=
"$build/bench/kestro_bare_webview" "$build/web/index.html" --stay > /dev/null 2>&1 &
bare=$!
sleep 6
bare_kb=$(rss_tree "$bare")
kill "$bare" 2>/dev/null || true; bare=
echo "resident memory with 10 documents (two of 1 MB): ${kestro_kb} KB (program and web processes)"
echo "bare WebKitGTK window on the same page: ${bare_kb} KB"
