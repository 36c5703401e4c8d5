#!/usr/bin/env bash
# Builds the libraries Orvane's Windows build links, for x86_64-w64-mingw32,
# from Debian's own source packages: Qt 6 qtbase (Core, Gui, Widgets, Network
# with Schannel, Sql with SQLite, Concurrent, Test), OpenSSL's libcrypto,
# bzip2, xz, libarchive and libcurl (Schannel).
#
# Everything goes into a cache folder outside the checkout, keyed by this
# script's own content: a changed script builds a new toolchain, an unchanged
# one finds its finished toolchain and returns in a moment.
#
#   scripts/windows-toolchain.sh           build (or find) the toolchain
#   scripts/windows-toolchain.sh --print   only print where it would be
#
# The last line printed is the CMake toolchain file to configure with.
# ORVANE_TOOLCHAIN_JOBS sets the parallel jobs (default: every core).
set -euo pipefail

script="$(readlink -f "$0")"
key="$(sha256sum "$script" | cut -c1-16)"
root="${XDG_CACHE_HOME:-$HOME/.cache}/orvane/windows-toolchain"
dir="$root/$key"
prefix="$dir/prefix"
toolchain="$dir/orvane-windows.cmake"
jobs="${ORVANE_TOOLCHAIN_JOBS:-$(nproc)}"
target=x86_64-w64-mingw32

if [ "${1:-}" = --print ]; then
  echo "$toolchain"
  exit 0
fi
if [ -f "$dir/complete" ]; then
  echo "$toolchain"
  exit 0
fi

# ---- packages from Debian's archive -----------------------------------------
host_pkgs=(cmake ninja-build make perl tcl dpkg-dev g++-mingw-w64-x86-64-posix mingw-w64-tools
           libz-mingw-w64-dev wine64 nsis zip qt6-base-dev qt6-base-dev-tools)
missing=()
for p in "${host_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
srclist=/etc/apt/sources.list.d/orvane-bookworm-src.sources
need_update=
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src ' /etc/apt/sources.list; then
  "${SUDO[@]}" tee "$srclist" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ -n "$need_update" ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  [ ${#missing[@]} -eq 0 ] || "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Downloaded source packages are kept beside the keyed folders, so a changed
# script rebuilds without fetching again.
src_pkgs=(qt6-base sqlite3 openssl bzip2 xz-utils libarchive curl)
mkdir -p "$root/sources" "$dir"
(
  cd "$root/sources"
  for p in "${src_pkgs[@]}"; do
    ls "${p}"_*.dsc >/dev/null 2>&1 || apt-get source --download-only -qq "$p" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
    ls "${p}"_*.dsc >/dev/null 2>&1 || { echo "could not fetch the source of $p" >&2; exit 1; }
  done
)

log="$dir/build.log"
echo "Building the Windows toolchain into $dir (log: $log)" >&2
start=$(date +%s)
work="$dir/work"
mkdir -p "$work" "$prefix"

unpack() {  # unpack PACKAGE -> prints the unpacked folder
  local dsc
  dsc="$(ls "$root/sources/$1"_*.dsc | sort | tail -n1)"
  rm -rf "$work/$1"
  dpkg-source --no-check -x "$dsc" "$work/$1" >>"$log" 2>&1
  echo "$work/$1"
}
step() { echo "  $(date +%T) $*" >&2; }
done_stamp() { touch "$dir/stamp-$1"; }
have_stamp() { [ -f "$dir/stamp-$1" ]; }

# The base cross toolchain: MinGW-w64 with POSIX threads (std::thread and
# std::mutex need them), finding libraries only in our prefix and in Debian's
# MinGW sysroot.
cat >"$dir/mingw.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $target-gcc-posix)
set(CMAKE_CXX_COMPILER $target-g++-posix)
set(CMAKE_RC_COMPILER $target-windres)
set(CMAKE_FIND_ROOT_PATH "$prefix" /usr/$target)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/mingw.cmake" -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix")

# ---- small libraries (quick, built before Qt) --------------------------------
if ! have_stamp bzip2; then
  step "bzip2"
  s="$(unpack bzip2)"
  make -C "$s" -j"$jobs" CC=$target-gcc AR=$target-ar RANLIB=$target-ranlib libbz2.a >>"$log" 2>&1
  install -Dm644 "$s/libbz2.a" "$prefix/lib/libbz2.a"
  install -Dm644 "$s/bzlib.h" "$prefix/include/bzlib.h"
  done_stamp bzip2
fi

if ! have_stamp xz; then
  step "xz"
  s="$(unpack xz-utils)"
  (cd "$s" && ./configure --host=$target --prefix="$prefix" --disable-shared --enable-static \
     --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
     --disable-scripts --disable-doc --disable-nls >>"$log" 2>&1 \
   && make -j"$jobs" -C src/liblzma >>"$log" 2>&1 && make -C src/liblzma install >>"$log" 2>&1)
  done_stamp xz
fi

if ! have_stamp openssl; then
  step "OpenSSL libcrypto"
  s="$(unpack openssl)"
  (cd "$s" && ./Configure mingw64 shared no-tests no-engine no-module \
     --cross-compile-prefix=$target- --prefix="$prefix" --libdir=lib >>"$log" 2>&1 \
   && make -j"$jobs" build_libs >>"$log" 2>&1 && make install_dev >>"$log" 2>&1)
  # Only libcrypto is wanted: Qt talks TLS through Schannel.
  rm -f "$prefix"/lib/libssl* "$prefix"/bin/libssl* "$prefix"/lib/pkgconfig/libssl.pc "$prefix"/lib/pkgconfig/openssl.pc
  done_stamp openssl
fi

if ! have_stamp libarchive; then
  step "libarchive"
  s="$(unpack libarchive)"
  # CMake's try_run needs to run the probes, so Wine stands in for Windows.
  cmake -S "$s" -B "$work/libarchive-build" "${cmake_common[@]}" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DBUILD_SHARED_LIBS=ON \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
    -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE -DENABLE_ICONV=OFF \
    -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_BZip2=ON -DENABLE_LZMA=ON -DENABLE_ZLIB=ON \
    >>"$log" 2>&1
  cmake --build "$work/libarchive-build" -j"$jobs" >>"$log" 2>&1
  cmake --install "$work/libarchive-build" >>"$log" 2>&1
  # The static copy would make find_package pick one or the other by chance.
  rm -f "$prefix/lib/libarchive_static.a"
  done_stamp libarchive
fi

if ! have_stamp curl; then
  step "libcurl"
  s="$(unpack curl)"
  cmake -S "$s" -B "$work/curl-build" "${cmake_common[@]}" -DBUILD_SHARED_LIBS=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_ZLIB=ON -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none \
    >>"$log" 2>&1
  cmake --build "$work/curl-build" -j"$jobs" >>"$log" 2>&1
  cmake --install "$work/curl-build" >>"$log" 2>&1
  done_stamp curl
fi

# ---- Qt ------------------------------------------------------------------------
if ! have_stamp qt; then
  step "SQLite amalgamation for Qt's SQLite driver"
  sq="$(unpack sqlite3)"
  (cd "$sq" && ./configure --disable-tcl >>"$log" 2>&1 && make sqlite3.c >>"$log" 2>&1)
  step "Qt qtbase (the long part)"
  q="$(unpack qt6-base)"
  # Debian's source leaves out the bundled SQLite; put the amalgamation
  # generated from Debian's own SQLite source back where Qt looks for it.
  mkdir -p "$q/src/3rdparty/sqlite"
  cp "$sq/sqlite3.c" "$sq/sqlite3.h" "$q/src/3rdparty/sqlite/"
  cmake -S "$q" -B "$work/qt-build" "${cmake_common[@]}" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DBUILD_SHARED_LIBS=ON -DFEATURE_dbus=OFF -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_sql_sqlite=ON \
    -DFEATURE_system_sqlite=OFF -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF \
    -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_brotli=OFF -DFEATURE_libproxy=OFF \
    >>"$log" 2>&1
  cmake --build "$work/qt-build" -j"$jobs" >>"$log" 2>&1
  cmake --install "$work/qt-build" >>"$log" 2>&1
  done_stamp qt
fi

# ---- the toolchain file the project configures with ---------------------------
mingw_runtime="$(dirname "$($target-g++-posix -print-libgcc-file-name)")"
cat >"$toolchain" <<EOF
# Orvane's Windows cross toolchain (written by scripts/windows-toolchain.sh).
set(QT_CHAINLOAD_TOOLCHAIN_FILE "$dir/mingw.cmake")
include("$prefix/lib/cmake/Qt6/qt.toolchain.cmake")
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
# The host's rcc would compress with zstd, which this Qt cannot read.
set(CMAKE_AUTORCC_OPTIONS --no-zstd)
set(CURL_DIR "$prefix/lib/cmake/CURL" CACHE PATH "")
# Translations are built with the host's lupdate and lrelease.
if(EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt6LinguistTools)
  set(Qt6LinguistTools_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt6LinguistTools CACHE PATH "")
endif()
set(ORVANE_WINDOWS_PREFIX "$prefix")
set(ORVANE_MINGW_RUNTIME_DIRS "$mingw_runtime" /usr/$target/lib)
set(ORVANE_WINDOWS_DLL_DIRS "$prefix/bin" "$mingw_runtime" /usr/$target/lib)
set(ORVANE_WINE_PREFIX "$dir/wineprefix")
EOF

# The Wine prefix only served libarchive's configure probes.
rm -rf "$work" "$WINEPREFIX"
touch "$dir/complete"
echo "Windows toolchain built in $(( $(date +%s) - start )) s" >&2
echo "$toolchain"
