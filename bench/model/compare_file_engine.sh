#!/usr/bin/env bash
# Runs the FileEngine benchmarks and prints each ratio to its baseline:
#   bench/model/compare_file_engine.sh [build/bench/kestro_model_bench]
# Limits: UTF-8 read ≤ 1.5, GB 18030 and Shift_JIS read ≤ 3, write ≤ 1.3.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bench=${1:-$here/build/bench/kestro_model_bench}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json > /dev/null
python3 - "$out" <<'PY'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        rows[b["run_name"].split("/")[0]] = b["real_time"]
status = 0
for name, limit in [("Read_UTF8", 1.5), ("Read_GB18030", 3.0), ("Read_ShiftJIS", 3.0), ("Write", 1.3)]:
    ours, base = rows[f"BM_{name}_FileEngine"], rows[f"BM_{name}_Baseline"]
    ratio = ours / base
    verdict = "ok" if ratio <= limit else "OVER"
    status |= ratio > limit
    print(f"{name:14s} FileEngine {ours:8.1f} ms  baseline {base:8.1f} ms  ratio {ratio:5.2f}  (limit {limit})  {verdict}")
sys.exit(status)
PY
