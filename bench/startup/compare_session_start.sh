#!/usr/bin/env bash
# Start with a session of 10 documents (one of them 1 MB of Markdown, active)
# until the page reports the active document's text, against the bare WebKitGTK
# window's start→ready plus the page's own load of the same 1 MB text (the
# difference between Kestro's start→shown with and without that document).
#   bench/startup/compare_session_start.sh BUILD_DIR [RUNS]
# Needs a display (run under xvfb-run -a dbus-run-session -- when there is none).
set -euo pipefail
build=${1:?usage: compare_session_start.sh BUILD_DIR [RUNS]}
runs=${2:-9}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data KESTRO_WEB_DIR=$build/web
export KESTRO_UPDATE_FEED_URL= KESTRO_TEST_QUIT_WHEN_SHOWN=1
mkdir -p "$home/docs" "$XDG_DATA_HOME/Kestro/native"
python3 - "$home/docs" <<'PY'
import sys, os
d = sys.argv[1]
para = "这是一段用于测试的中文文字，包含 **粗体**、`代码` 和 [链接](https://example.com)。 Mixed English words too.\n\n"
big = ""
i = 0
while len(big.encode()) < 1_000_000:
    big += f"## 第 {i} 节\n\n" + para * 6 + "- 列表项一\n- 列表项二\n\n"
    i += 1
open(os.path.join(d, "big.md"), "w").write(big)
for k in range(9):
    open(os.path.join(d, f"note{k}.md"), "w").write(f"# 笔记 {k}\n\n" + para * 20)
PY
session() {  # active file
  local files
  files=$(printf '"%s",' "$home"/docs/note*.md)
  printf '{"openFiles":[%s"%s"],"activeFile":"%s"}' "$files" "$1" "$1" > "$XDG_DATA_HOME/Kestro/native/session.json"
}

time_to() {  # marker command...
  local marker=$1 start end line
  shift
  start=$(date +%s%N)
  end=$start
  while IFS= read -r line; do
    if [ "$line" = "$marker" ]; then end=$(date +%s%N); fi
  done < <("$@" 2>/dev/null)
  echo $(( (end - start) / 1000000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

big=$home/docs/big.md
small=$home/docs/note0.md
session "$big"; time_to shown "$build/kestro" >/dev/null
k=(); s=(); b=()
for _ in $(seq "$runs"); do
  session "$big"; k+=("$(time_to shown "$build/kestro")")
  session "$small"; s+=("$(time_to shown "$build/kestro")")
  b+=("$(time_to ready "$build/bench/kestro_bare_webview" "$build/web/index.html")")
done
km=$(printf '%s\n' "${k[@]}" | median)
sm=$(printf '%s\n' "${s[@]}" | median)
bm=$(printf '%s\n' "${b[@]}" | median)
load=$(( km > sm ? km - sm : 0 ))
echo "kestro, session of 10 with the 1 MB file active, start→shown median: ${km} ms (runs: ${k[*]})"
echo "kestro, same session with a small file active: ${sm} ms; the page's own 1 MB load ≈ ${load} ms"
echo "bare WebKitGTK start→ready median: ${bm} ms"
awk -v k="$km" -v b="$bm" -v l="$load" 'BEGIN {printf "ratio kestro/(bare + 1 MB load): %.2f (target <= 1.3)\n", k/(b+l)}'
