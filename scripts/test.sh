#!/usr/bin/env bash
# Sets up the machine and runs the whole suite: the default build (with the real-window
# tests under Xvfb), the AddressSanitizer and ThreadSanitizer builds, and the Windows
# program with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/format.sh --check

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan windows)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DVELTO_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # ThreadSanitizer needs a fixed address-space layout on newer kernels.
  if [ "$preset" = tsan ] && command -v setarch >/dev/null; then
    setarch "$(uname -m)" -R ctest --preset "$preset"
  elif [ "$preset" = windows ]; then
    # Wine's windows, menus and dialogs need a display. The run owns its wineserver: one left
    # from an earlier run is ended first, this one never ends while idle, and ends with the run.
    WINEPREFIX="$PWD/build/windows/wineprefix" VELTO_WINE_SERVER_FOR_RUN=1 \
      xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        wineserver -k 2>/dev/null || true
        wineserver -w
        rc=0
        ctest --preset windows || rc=$?
        wineserver -k 2>/dev/null || true
        exit $rc'
    echo "Windows program: $PWD/build/windows/src/main/velto-note-desktop.exe"
  else
    ctest --preset "$preset"
  fi
done
