#!/usr/bin/env bash
# Measures the editor page in the real WebKitGTK engine: time from
# "loadDocument" to the first "contentChanged" for a 1 MB mixed Chinese/Latin
# document (rich view and source mode), keystroke → "contentChanged" latency
# (median and 95th percentile), and a 20 MiB document landing in source mode.
# Usage: bench/web/run_page_bench.sh [PAGE_DIR]   (default: build/web)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
page_dir="$(cd "${1:-$here/../../build/web}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O1 -o "$work/page_driver" "$here/page_driver.c" $(pkg-config --cflags --libs webkitgtk-6.0)
python3 "$here/make_docs.py" "$work"
python3 "$here/../window/make_typing_docs.py" "$work"
# The page may not fetch files (its content policy): the documents travel inside the scenario.
python3 - "$work" "$here/page_perf.js" > "$work/scenario.js" <<'EOF'
import json, os, sys
work, scenario = sys.argv[1:]
docs = {n: open(os.path.join(work, n), encoding="utf-8").read() for n in ("10kb.md", "1mb.md", "20mb.md")}
print("window.__benchDocs = " + json.dumps(docs, ensure_ascii=False) + ";")
print(open(scenario, encoding="utf-8").read())
EOF
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
xvfb-run -a dbus-run-session "$work/page_driver" "$page_dir/index.html" "$work/scenario.js" 600 2>/dev/null \
  | grep -a '"__log"' | sed -E 's/.*"text":"([^"]*)".*/\1/'
