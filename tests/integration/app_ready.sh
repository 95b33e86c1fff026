#!/usr/bin/env bash
# Starts the real program, waits for the editor page to post "ready" through the
# WebKitGTK bridge, and checks that it quits cleanly without leaving processes.
set -euo pipefail
kestro=$1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "SKIP: no display"; exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
export KESTRO_TEST_QUIT_WHEN_READY=1
out=$home/out.txt
set +e
timeout 90 "$kestro" > "$out" 2>&1 &
pid=$!
wait $pid
status=$?
set -e
cat "$out"
if [ $status -ne 0 ]; then echo "FAIL: exit status $status"; exit 1; fi
grep -q '^ready$' "$out" || { echo "FAIL: the page never posted ready"; exit 1; }
grep -q '\[editor\] loadFileURL ' "$out" || { echo "FAIL: no loadFileURL log line"; exit 1; }
# No process of ours (WebKit helpers included) may outlive the program.
sleep 0.5
if pgrep -f "WebKitWebProcess|WebKitNetworkProcess" -P $pid >/dev/null 2>&1; then
  echo "FAIL: leaked WebKit processes"; exit 1
fi
# The window size was remembered.
grep -q 'KestroMainWindow' "$XDG_CONFIG_HOME/kestro/defaults.json" || { echo "FAIL: size not remembered"; exit 1; }
echo "PASS"
