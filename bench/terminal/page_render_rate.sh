#!/usr/bin/env bash
# How fast the terminal page takes in a large output in the real engine: a
# session cats a file of MIB mebibytes and the time until the line after it
# shows on the page's screen is measured. Needs a build with the pages
# (-DKESTRO_BUILD_WEB=ON); runs under xvfb-run when there is no display.
# Usage: bench/terminal/page_render_rate.sh BUILD_DIR [MIB]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [MIB]}" && pwd)
mib=${2:-50}
test=$build/tests/integration/kestro_terminal_page_tests
[ -x "$test" ] || { echo "build kestro_terminal_page_tests first"; exit 2; }
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
runner=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  runner+=(xvfb-run -a -s "-screen 0 1600x1000x24")
fi
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || runner+=(dbus-run-session --)
XDG_RUNTIME_DIR=$runtime KESTRO_RENDER_MIB=$mib KESTRO_WEB_DIR=$build/web \
  "${runner[@]}" "$test" --gtest_filter='*RenderRate*' 2>/dev/null | grep -E 'rendered|FAILED'
