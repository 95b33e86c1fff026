#!/usr/bin/env bash
# CRC-32 against zlib's crc32() on 64 MiB, and ZIPWriter.build of 64 MiB in 100
# entries against one copy of the same bytes plus zlib's CRC; prints the ratios
# (CPU time, so other load on the machine disturbs them less).
#   bench/export/compare_crc_zip.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/kestro_export_bench" --benchmark_filter='CRC32_Kestro$|CRC32_Zlib|ZipBuild|CopyPlus' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
rows = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
def cpu(name):
    return rows[name]["cpu_time"]
for name, b in rows.items():
    rate = b.get("bytes_per_second", 0) / 2**30
    print(f"{name:40s} {b['cpu_time']:8.2f} ms cpu  {rate:6.2f} GiB/s  {b.get('label', '')}")
print(f"CRC-32 throughput ratio Kestro / zlib:          {cpu('BM_CRC32_Zlib') / cpu('BM_CRC32_Kestro'):5.2f}  (want >= 1.0)")
print(f"ZIP build time ratio build / (copy + zlib CRC): {cpu('BM_ZipBuild_64MiB_100Entries') / cpu('BM_CopyPlusZlibCrc_64MiB_100Entries'):5.2f}  (want <= 1.5)")
PY
