#!/usr/bin/env bash
# Installs everything the build, the tests and the desktop backend need on Debian 12, and
# cross-builds the Windows build's libraries once into a cache folder outside the checkout.
# Idempotent: packages already present and libraries already built are left alone.
#   install-deps.sh [all|linux]   (default all; linux skips the Windows toolchain and libraries)
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
case "$what" in all | linux) ;; *)
  echo "usage: $0 [all|linux]" >&2
  exit 2
  ;;
esac

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates clang-format
  # libraries
  libfmt-dev libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libbrotli-dev libidn2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev openssl
  # Linux desktop backend, and a font with the glyphs of its Chinese texts
  libgtk-3-dev libwebkit2gtk-4.1-dev fonts-wqy-microhei
  # real-window tests, headless
  xvfb xauth xdotool dbus dbus-x11 x11-utils trayer imagemagick desktop-file-utils python3
  python3-gi gir1.2-glib-2.0
)
if [ "$what" = all ]; then
  packages+=(
    # Windows build: the cross-compiler, the tests under Wine, unpacking Debian source packages
    g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev xz-utils make
  )
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
[ "$what" = all ] || exit 0

# --- Windows libraries: libcurl (Schannel), libidn2 and Brotli from Debian's source packages ---
# shellcheck source=../cmake/windows-deps.env
source cmake/windows-deps.env
deps_root="${VELTO_DEPS_CACHE:-$HOME/.cache/velto-deps}"
# Named after the versions, as cmake/mingw-w64-x86_64.cmake derives it from windows-deps.env.
name=mingw64
while IFS='=' read -r key value; do
  [[ "$key" =~ ^([A-Z0-9]+)_VERSION$ ]] || continue
  name+="_${BASH_REMATCH[1],,}-$value"
done <cmake/windows-deps.env
prefix="$deps_root/$name"
stamps="$prefix/stamps"
toolchain="$PWD/cmake/mingw-w64-x86_64.cmake"
build_jobs="${VELTO_DEPS_JOBS:-4}"

todo=()
for lib in brotli libidn2 curl httplib; do
  [ -f "$stamps/$lib" ] || todo+=("$lib")
done
if [ ${#todo[@]} -eq 0 ]; then
  echo "install-deps: Windows libraries present in $prefix"
  exit 0
fi
echo "install-deps: cross-building ${todo[*]} into $prefix"
mkdir -p "$deps_root" "$stamps"
work="$(mktemp -d "$deps_root/work.XXXXXX")"
build_log=""
# On a failure, the end of the failed build's output.
trap 'rc=$?; if [ "$rc" != 0 ] && [ -n "$build_log" ]; then tail -n 60 "$build_log" >&2; fi
      rm -rf "$work"' EXIT

# A private apt configuration whose deb-src entries mirror the machine's own Debian sources; the
# system's configuration and package lists stay untouched.
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" "$apt_dir/lists/partial" \
  "$apt_dir/archives/partial"
. /etc/os-release
codename="${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}"
# deb822 stanzas of type deb for this release's suites, turned into deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk -v cn="$codename" '
    function flush() {
      if (n > 0 && isdeb && suiteok) {
        for (i = 1; i <= n; i++) { l = lines[i]; if (l ~ /^Types:/) l = "Types: deb-src"; print l }
        print ""
      }
      n = 0; isdeb = 0; suiteok = 0
    }
    /^[ \t]*$/ { flush(); next }
    { lines[++n] = $0 }
    /^Types:/ { if ($0 ~ /[ \t]deb([ \t]|$)/) isdeb = 1 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == cn || index($i, cn "-") == 1) suiteok = 1 }
    /^Enabled:[ \t]*no/ { isdeb = 0 }
    END { flush() }' "$f"
done >"$apt_dir/sources.list.d/debian-src.sources"
# One-line entries: "deb [options] URI suite components".
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  awk -v cn="$codename" '
    $1 == "deb" {
      i = 2
      if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      suite = $(i + 1)
      if (suite == cn || index(suite, cn "-") == 1) { $1 = "deb-src"; print }
    }' "$f"
done >"$apt_dir/sources.list"
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::sourcelist "$apt_dir/sources.list";
Dir::Etc::sourceparts "$apt_dir/sources.list.d";
Dir::Etc::preferencesparts "$apt_dir/preferences.d";
Dir::State::lists "$apt_dir/lists";
Dir::Cache "$apt_dir";
Dir::Cache::archives "$apt_dir/archives";
APT::Sandbox::User "root";
EOF
export APT_CONFIG="$apt_dir/apt.conf"
apt-get update -q >"$work/apt-update.log" 2>&1 || {
  cat "$work/apt-update.log" >&2
  exit 1
}

# fetch <source package> <version>: unpacks it (Debian patches applied) and prints its folder.
fetch() {
  local dir="$work/src-$1"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -q --download-only "$1=$2" >"$work/fetch-$1.log" 2>&1) || {
    cat "$work/fetch-$1.log" >&2
    echo "install-deps: cannot fetch the source of $1 $2" >&2
    exit 1
  }
  local dsc
  dsc="$(ls "$dir"/*.dsc)"
  dpkg-source --no-check -x "$dsc" "$dir/tree" >/dev/null
  echo "$dir/tree"
}

# Brotli: its CMake build, static libraries only.
build_brotli() {
  local tree
  tree="$(fetch brotli "$BROTLI_VERSION")"
  cmake -S "$tree" -B "$work/build-brotli" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBROTLI_DISABLE_TESTS=ON \
    -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$work/build-brotli" -j "$build_jobs" \
    --target brotlicommon-static brotlidec-static brotlienc-static >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include"
  local l
  for l in common dec enc; do
    cp "$work/build-brotli/libbrotli$l-static.a" "$prefix/lib/"
  done
  cp -r "$tree/c/include/brotli" "$prefix/include/"
}

# libidn2: autotools, only the library (its tools and docs do not build for Windows).
build_libidn2() {
  local tree
  tree="$(fetch libidn2 "$LIBIDN2_VERSION")"
  (
    cd "$tree"
    ./configure -q --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
      --disable-doc --disable-nls --without-libiconv-prefix --without-libunistring-prefix \
      CC=x86_64-w64-mingw32-gcc-posix >/dev/null
    for d in gl unistring lib; do make -s -C "$d" -j "$build_jobs" >/dev/null; done
    make -s -C lib install >/dev/null
  )
}

# libcurl: HTTP only, TLS through Schannel, with libidn2 and Brotli from above.
build_curl() {
  local tree
  tree="$(fetch curl "$CURL_VERSION")"
  cmake -S "$tree" -B "$work/build-curl" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_ZLIB=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_MANUAL=OFF \
    -DCURL_BROTLI=ON -DBROTLIDEC_LIBRARY="$prefix/lib/libbrotlidec-static.a" \
    -DBROTLICOMMON_LIBRARY="$prefix/lib/libbrotlicommon-static.a" \
    -DBROTLI_INCLUDE_DIR="$prefix/include" \
    -DUSE_LIBIDN2=ON -DCMAKE_C_FLAGS="-I$prefix/include" \
    -DCMAKE_EXE_LINKER_FLAGS="-L$prefix/lib" >/dev/null
  grep -q '^#define HAVE_IDN2_H 1' "$work/build-curl/lib/curl_config.h" || {
    echo "install-deps: curl's configuration did not find libidn2" >&2
    exit 1
  }
  cmake --build "$work/build-curl" -j "$build_jobs" --target libcurl >/dev/null
  cmake --install "$work/build-curl" >/dev/null
}

# cpp-httplib, for the test servers: split into header and source as Debian builds it, the
# source compiled once into a static library.
build_httplib() {
  local tree
  tree="$(fetch cpp-httplib "$HTTPLIB_VERSION")"
  (cd "$tree" && python3 ./split.py -o "$work/httplib" >/dev/null)
  x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -c "$work/httplib/httplib.cc" -I"$work/httplib" \
    -o "$work/httplib/httplib.o"
  mkdir -p "$prefix/lib" "$prefix/include"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libhttplib.a" "$work/httplib/httplib.o"
  cp "$work/httplib/httplib.h" "$prefix/include/"
}

for lib in "${todo[@]}"; do
  start=$SECONDS
  build_log="$work/build-$lib.log"
  "build_$lib" >"$build_log" 2>&1
  build_log=""
  echo "install-deps: $lib built in $((SECONDS - start)) s"
  touch "$stamps/$lib"
done
