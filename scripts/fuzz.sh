#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) in build-fuzz/ and
# runs each for a bounded time (default 60 s each): scripts/fuzz.sh [SECONDS] [FILTER]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
filter=${2:-}
build=$here/build-fuzz
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRO_FUZZ=ON -DKESTRO_BUILD_TESTS=OFF -DKESTRO_BUILD_WEB=OFF >/dev/null
cmake --build "$build" -j "${KESTRO_JOBS:-2}" --target $(cd "$build" && ninja -t targets all | grep -o '^fuzz_[A-Za-z0-9_]*' | grep -- "$filter" | sort -u)
status=0
for fuzzer in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] && [ -f "$fuzzer" ] || continue
  name=$(basename "$fuzzer"); name=${name#fuzz_}
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  corpus=$here/tests/fuzz/corpus/$name
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  echo "== $name ($seconds s)"
  # The fuzzer's own status decides, not that of the tail that shortens its log.
  if "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -artifact_prefix="$build/crash-$name-" "$work" \
      >"$work.log" 2>&1; then
    tail -3 "$work.log"
  else
    tail -40 "$work.log"
    echo "!! $name failed; reproducer under $build/crash-$name-*" >&2
    status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
