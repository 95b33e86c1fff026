#!/usr/bin/env bash
# Scans a generated tree of 5000 nodes with the workspace store and with
# `find ROOT -not -path '*/.*'`, hot cache, and prints the ratio.
# Usage: bench/model/compare_workspace_scan.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-30}
bench="$build/bench/kestro_model_bench"
[[ -x $bench ]] || { echo "missing $bench (configure with -DKESTRO_BUILD_BENCH=ON)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree" "$work/empty"
# Same layout as the benchmark's own: 10 x (5 files + 9 x 49 files) + 439 files.
for top in $(seq 0 9); do
  t="$tree/chapter $top"
  mkdir "$t"
  for f in $(seq 0 4); do : > "$t/note$f.md"; done
  for sub in $(seq 0 8); do
    mkdir "$t/section$sub"
    (cd "$t/section$sub" && touch $(printf 'page%d.md ' $(seq 0 48)))
  done
done
(cd "$tree" && touch $(printf 'loose%d.md ' $(seq 0 438)))
nodes=$(find "$tree" | wc -l)

find "$tree" -not -path '*/.*' > /dev/null  # warm the cache

# Seconds per run (wall and user+sys CPU) of a command repeated $runs times.
measure() {
  local start end cpu0 cpu1 me=$BASHPID
  read -r cpu0 < <(awk '{print $14+$15+$16+$17}' "/proc/$me/stat")
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" > /dev/null; done
  end=$(date +%s%N)
  read -r cpu1 < <(awk '{print $14+$15+$16+$17}' "/proc/$me/stat")
  local hz; hz=$(getconf CLK_TCK)
  awk -v s="$start" -v e="$end" -v c0="$cpu0" -v c1="$cpu1" -v n="$runs" -v hz="$hz" \
    'BEGIN { printf "%.3f %.3f\n", (e - s) / 1e6 / n, (c1 - c0) * 1000 / hz / n }'
}

read -r find_wall find_cpu < <(measure find "$tree" -not -path '*/.*')
read -r empty_wall empty_cpu < <(measure find "$work/empty" -not -path '*/.*')

json=$(KESTRO_WORKSPACE_TREE="$tree" "$bench" --benchmark_filter='^BM_WorkspaceScan' \
       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
ours_wall=$(python3 -c 'import json,sys; d=json.load(sys.stdin); print([b for b in d["benchmarks"] if b["aggregate_name"]=="median"][0]["real_time"])' <<< "$json")
ours_cpu=$(python3 -c 'import json,sys; d=json.load(sys.stdin); print([b for b in d["benchmarks"] if b["aggregate_name"]=="median"][0]["cpu_time"])' <<< "$json")

echo "tree: $nodes nodes ($tree)"
printf 'find (per run, process):        wall %8.3f ms   cpu %8.3f ms\n' "$find_wall" "$find_cpu"
printf 'find of an empty folder:        wall %8.3f ms   cpu %8.3f ms\n' "$empty_wall" "$empty_cpu"
printf 'WorkspaceStore.rescan (median): wall %8.3f ms   cpu %8.3f ms\n' "$ours_wall" "$ours_cpu"
if [[ -x $build/kestro-tool ]]; then
  read -r tool_wall tool_cpu < <(measure "$build/kestro-tool" workspace-tree "$tree")
  printf 'kestro-tool workspace-tree:     wall %8.3f ms   cpu %8.3f ms   (process, like find)\n' "$tool_wall" "$tool_cpu"
  awk -v t="$tool_wall" -v f="$find_wall" -v tc="$tool_cpu" -v fc="$find_cpu" \
    'BEGIN { printf "ratio process/process wall %.2f, cpu %.2f\n", t / f, tc / fc }'
fi
awk -v o="$ours_wall" -v f="$find_wall" -v e="$empty_wall" -v oc="$ours_cpu" -v fc="$find_cpu" -v ec="$empty_cpu" 'BEGIN {
  printf "ratio ours/find wall %.2f, cpu %.2f\n", o / f, oc / fc
  if (f > e && fc > ec) printf "ratio without find start-up: wall %.2f, cpu %.2f\n", o / (f - e), oc / (fc - ec)
}'
