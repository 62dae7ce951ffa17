#!/usr/bin/env bash
# Sets up the machine, builds the program with the Linux desktop backend and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default -DVELTO_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default --target velto-note-desktop -j "$(nproc)"
exec ./build/default/src/main/velto-note-desktop "$@"
