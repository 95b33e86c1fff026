#!/usr/bin/env bash
# Installs what is missing, builds and launches Kestro. Arguments are passed to kestro.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "${KESTRO_BUILD_DIR:-$here/build}/kestro" "$@"
