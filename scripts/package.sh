#!/usr/bin/env bash
# Builds the Debian package: kestro_VERSION_amd64.deb in build-deb/.
# Update checks are off in the package (the feed address is empty): a
# distribution updates the program, not the program itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${KESTRO_DEB_BUILD_DIR:-$here/build-deb}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKESTRO_BUILD_TESTS=OFF -DKESTRO_UPDATE_CHECKS=OFF "$@"
cmake --build "$build" -j "${KESTRO_JOBS:-2}"
(cd "$build" && cpack -G DEB)
ls "$build"/kestro_*.deb
