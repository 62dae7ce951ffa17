#!/usr/bin/env bash
# Sets up the machine, builds the program with the Linux desktop backend and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target velto-note-desktop -j "$(nproc)"
# The per-user data folders come from APPDATA and LOCALAPPDATA, which a Linux session does not
# set: give them the usual XDG homes unless the caller chose others.
export APPDATA="${APPDATA:-${XDG_CONFIG_HOME:-$HOME/.config}}"
export LOCALAPPDATA="${LOCALAPPDATA:-${XDG_DATA_HOME:-$HOME/.local/share}}"
exec ./build/default/src/main/velto-note-desktop "$@"
