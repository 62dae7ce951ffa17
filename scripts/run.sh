#!/usr/bin/env bash
# Sets up the machine, builds the program with the Linux desktop backend and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh linux
cmake --preset default >/dev/null
cmake --build --preset default --target velto-note-desktop -j "$(nproc)"
# The per-user data folders are the XDG homes unless APPDATA or LOCALAPPDATA name others; the
# program finds them itself, so a copy started at login uses the same ones.
exec ./build/default/src/main/velto-note-desktop "$@"
