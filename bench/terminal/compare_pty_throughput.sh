#!/usr/bin/env bash
# Throughput of terminal output: `cat` of a file inside a Kestro terminal session
# (to the data callback) against `script`, which relays a pseudo-terminal to its
# standard output, on the same file. Prints both times and ours/script as a ratio
# of throughputs (1.0 = as fast; higher is faster).
# Usage: bench/terminal/compare_pty_throughput.sh BUILD_DIR [MIB]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [MIB]}
mib=${2:-256}
bench=$build/bench/kestro_terminal_bench
[ -x "$bench" ] || { echo "build $bench first (-DKESTRO_BUILD_BENCH=ON)"; exit 2; }
command -v script >/dev/null || { echo "script (util-linux) is missing"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/output.txt
# Text lines of a typical build log, as a terminal usually shows them.
{ yes 'cc -O2 -c src/module/file.c -o build/module/file.o  # 进度 42% ok' || true; } | head -c $((mib * 1024 * 1024)) > "$file"

now() { date +%s%N; }
cat "$file" > /dev/null  # warm the page cache for both
t0=$(now)
script -qfec "cat $file" /dev/null > /dev/null
t1=$(now)
script_ms=$(( (t1 - t0) / 1000000 ))

json=$(KESTRO_BENCH_FILE=$file "$bench" --benchmark_filter=SessionCatThroughput --benchmark_format=json)
ours_ms=$(printf '%s' "$json" | python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(round(b["real_time"]))')
echo "file: ${mib} MiB"
echo "script:  ${script_ms} ms"
echo "kestro:  ${ours_ms} ms"
python3 -c "print('ratio (kestro throughput / script throughput): %.2f' % ($script_ms / max($ours_ms, 1)))"
