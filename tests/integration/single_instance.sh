#!/usr/bin/env bash
# A second `kestro FILE` hands its files to the running instance and exits; the
# running instance ends cleanly on SIGTERM.
set -euo pipefail
kestro=$1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then echo "SKIP: no display"; exit 77; fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then echo "SKIP: no session bus"; exit 77; fi
home=$(mktemp -d)
trap 'kill $first 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
mkdir -p "$home/docs/文件夹"
printf '# hi\n' > "$home/docs/笔记.md"
out=$home/first.txt
"$kestro" > "$out" 2>&1 &
first=$!
# Wait (bounded) until the first instance has its page up.
for _ in $(seq 300); do grep -q '页面就绪' "$out" && break; sleep 0.1; done
grep -q '页面就绪' "$out" || { cat "$out"; echo "FAIL: first instance never became ready"; exit 1; }
timeout 30 "$kestro" "$home/docs/笔记.md" "$home/docs/文件夹" > "$home/second.txt" 2>&1
for _ in $(seq 100); do grep -q "文件夹" "$out" && break; sleep 0.1; done
grep -q "收到打开请求 $home/docs/笔记.md" "$out" || { cat "$out"; echo "FAIL: file not forwarded"; exit 1; }
grep -q "收到打开请求 $home/docs/文件夹" "$out" || { cat "$out"; echo "FAIL: folder not forwarded"; exit 1; }
kill -TERM $first
status=0
wait $first || status=$?
[ $status -eq 0 ] || { cat "$out"; echo "FAIL: exit status $status after SIGTERM"; exit 1; }
echo PASS
