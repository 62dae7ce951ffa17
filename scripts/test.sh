#!/usr/bin/env bash
# Sets up the machine and runs the whole suite: the default build (with the real-window
# tests under Xvfb), then the AddressSanitizer and ThreadSanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/format.sh --check

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DVELTO_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # ThreadSanitizer needs a fixed address-space layout on newer kernels.
  if [ "$preset" = tsan ] && command -v setarch >/dev/null; then
    setarch "$(uname -m)" -R ctest --preset "$preset"
  else
    ctest --preset "$preset"
  fi
done
