#!/usr/bin/env bash
# Things the program must do without a window.
set -uo pipefail
kestro=$1
fail=0
version=$("$kestro" --version) || fail=1
[[ "$version" =~ ^Kestro\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: --version printed '$version'"; fail=1; }
# Without any display the program explains itself in one line and exits non-zero.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$kestro" 2>&1); status=$?
[ $status -ne 0 ] || { echo "FAIL: started without a display"; fail=1; }
lines=$(printf '%s\n' "$out" | grep -c .)
[ "$lines" -eq 1 ] || { echo "FAIL: expected one line without a display, got:"; printf '%s\n' "$out"; fail=1; }
[ $fail -eq 0 ] && echo PASS
exit $fail
