#!/usr/bin/env bash
# Installs everything the build, the tests and the desktop backend need on Debian 12.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates
  # libraries
  libfmt-dev libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libbrotli-dev libidn2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev openssl
  # Linux desktop backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev
  # real-window tests, headless
  xvfb xauth xdotool dbus dbus-x11 x11-utils trayer imagemagick desktop-file-utils python3
  python3-gi gir1.2-glib-2.0
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
