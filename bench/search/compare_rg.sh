#!/usr/bin/env bash
# Workspace search against ripgrep on the same generated tree (20,000 files,
# ~200 MB, 1 % GB 18030 and 1 % Shift_JIS), warm cache, same pattern, flags and
# thread count: a literal, a case-insensitive whole word, a regex with a class
# and groups. Prints the median wall time of each (to the last result), the
# ratio, and whether the matches on the UTF-8 files are identical to rg's.
# Needs ripgrep (Debian package "ripgrep"); CI does not run this.
# Usage: bench/search/compare_rg.sh [BUILD_DIR] [RUNS] [WORK_DIR]
#   WORK_DIR keeps the tree between runs (made there when missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
runs=${2:-7}
work=${3:-}
threads=${KESTRO_SEARCH_THREADS:-$(nproc)}
bench="$build/bench/kestro_search_bench"
[[ -x $bench ]] || { echo "missing $bench (configure with -DKESTRO_BUILD_BENCH=ON)" >&2; exit 2; }
command -v rg >/dev/null || { echo "needs ripgrep: apt-get install ripgrep" >&2; exit 2; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
[[ -d $work/tree ]] || python3 "$here/make_tree.py" "$work"
tree="$work/tree"
cd "$tree"
find . -type f -exec cat {} + > /dev/null  # warm the cache

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# name | our flags | rg flags | pattern
cases=(
  "literal||-F|workspace"
  "word, ignoring case|-i -w|-i -w -F|kestrel"
  "regex, class + groups|-e||(\\w+)@([a-z]+)\\.(com|org)"
)

printf '%-24s %10s %10s %7s  %s\n' case "rg ms" "ours ms" ratio "matches on UTF-8 files"
for c in "${cases[@]}"; do
  IFS='|' read -r name ours theirs pattern <<< "$c"
  rg_times=() our_times=()
  for _ in $(seq "$runs"); do
    t=$(ms); rg --no-config -n --no-heading -j "$threads" $theirs -- "$pattern" . > "$work/rg.out" || true; rg_times+=($(( $(ms) - t )))
    t=$(ms); "$bench" search $ours -j "$threads" "$pattern" . 2> "$work/ours.err"; our_times+=($(( $(ms) - t )))
  done
  rg_ms=$(printf '%s\n' "${rg_times[@]}" | median)
  our_ms=$(printf '%s\n' "${our_times[@]}" | median)
  ratio=$(awk -v a="$our_ms" -v b="$rg_ms" 'BEGIN {printf "%.2f", a / b}')

  rg --no-config --json -j "$threads" $theirs -- "$pattern" . > "$work/rg.json" || true
  "$bench" search $ours -j "$threads" --list "$pattern" . > "$work/ours.tsv" 2> "$work/ours.err"
  verdict=$(python3 - "$work/rg.json" "$work/ours.tsv" "$work/legacy.txt" <<'PY'
import json, sys
legacy = set(l.strip() for l in open(sys.argv[3], encoding="utf-8") if l.strip())
theirs, ours = set(), set()
for line in open(sys.argv[1], encoding="utf-8"):
    m = json.loads(line)
    if m["type"] != "match":
        continue
    path = m["data"]["path"]["text"].removeprefix("./")
    if path in legacy:
        continue
    for s in m["data"]["submatches"]:
        theirs.add((path, m["data"]["line_number"], s["start"], s["end"]))
legacy_matches = 0
for line in open(sys.argv[2], encoding="utf-8"):
    path, ln, start, end = line.rstrip("\n").split("\t")
    if path in legacy:
        legacy_matches += 1
        continue
    ours.add((path, int(ln), int(start), int(end)))
same = "identical" if ours == theirs else "DIFFERENT (%d only ours, %d only rg, e.g. %s)" % (
    len(ours - theirs), len(theirs - ours), sorted(ours ^ theirs)[:2])
print("%d, %s; %d more in legacy-encoded files" % (len(ours), same, legacy_matches))
PY
)
  printf '%-24s %10s %10s %7s  %s\n' "$name" "$rg_ms" "$our_ms" "$ratio" "$verdict"
done
echo "(ours: $(tail -1 "$work/ours.err"))"
