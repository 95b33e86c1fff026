#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ unit and
# integration tests (CTest) and the pages' tests (vitest). Without a display the
# run happens under xvfb-run, and without a session bus under dbus-run-session.
#   scripts/test.sh            normal build in build/
#   scripts/test.sh --asan     AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan     ThreadSanitizer build of the terminal tests in build-tsan/
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-normal}
"$here/scripts/setup.sh"

ctest_args=(--output-on-failure -j 2)
case "$mode" in
  normal) build=${KESTRO_BUILD_DIR:-$here/build}; cmake_args=() ;;
  --asan) build=$here/build-asan; cmake_args=(-DKESTRO_ASAN=ON -DKESTRO_BUILD_WEB=ON) ;;
  --tsan) build=$here/build-tsan; cmake_args=(-DKESTRO_TSAN=ON); ctest_args+=(-L terminal) ;;
  *) echo "usage: scripts/test.sh [--asan|--tsan]" >&2; exit 2 ;;
esac
KESTRO_BUILD_DIR=$build "$here/scripts/build.sh" "${cmake_args[@]}"

if [ "$mode" = normal ] && [ -f "$here/web/vitest.config.ts" ]; then
  (cd "$here/web" && npm run --silent typecheck && npx vitest run)
fi
if [ "$mode" = normal ] && [ -f "$here/web/vitest.terminal.config.ts" ]; then
  (cd "$here/web" && npx vitest run -c vitest.terminal.config.ts)
fi

runner=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  runner+=(xvfb-run -a -s "-screen 0 1600x1000x24")
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  runner+=(dbus-run-session --)
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR:-/nonexistent}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
if [ "$mode" = --asan ]; then
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="suppressions=$here/tests/ubsan.supp:print_stacktrace=1"
fi
# Keep desktop portals out of headless runs: nothing to talk to there.
export ADW_DISABLE_PORTAL=1 GTK_USE_PORTAL=0
cd "$build"
"${runner[@]}" ctest "${ctest_args[@]}"
