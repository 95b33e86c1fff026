#!/usr/bin/env bash
# Time from process start to the editor page's "ready": Kestro against a bare
# WebKitGTK window loading the same page. Prints medians and the ratio.
#   bench/startup/compare_startup.sh BUILD_DIR [RUNS]
# Needs a display (run under xvfb-run -a dbus-run-session -- when there is none).
set -euo pipefail
build=${1:?usage: compare_startup.sh BUILD_DIR [RUNS]}
runs=${2:-15}
page=$build/web/index.html
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data KESTRO_TEST_QUIT_WHEN_READY=1
export KESTRO_WEB_DIR=$build/web

time_to_ready() {
  local start end line
  start=$(date +%s%N)
  while IFS= read -r line; do
    if [ "$line" = ready ]; then end=$(date +%s%N); fi
  done < <("$@" 2>/dev/null)
  echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# One warm-up each so both start from a hot page cache.
time_to_ready "$build/kestro" >/dev/null
time_to_ready "$build/bench/kestro_bare_webview" "$page" >/dev/null
k=(); b=()
for _ in $(seq "$runs"); do
  k+=("$(time_to_ready "$build/kestro")")
  b+=("$(time_to_ready "$build/bench/kestro_bare_webview" "$page")")
done
km=$(printf '%s\n' "${k[@]}" | median)
bm=$(printf '%s\n' "${b[@]}" | median)
echo "kestro start→ready median: ${km} ms (runs: ${k[*]})"
echo "bare WebKitGTK start→ready median: ${bm} ms (runs: ${b[*]})"
awk -v k="$km" -v b="$bm" 'BEGIN {printf "ratio kestro/bare: %.2f (target <= 1.3)\n", k/b}'
