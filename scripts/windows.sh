#!/usr/bin/env bash
# Builds Orvane for Windows (x86-64) from this CMake project, cross-compiled
# with MinGW-w64 against the toolchain of scripts/windows-toolchain.sh, into
# build-windows/, and gathers:
#   build-windows/Orvane/                    the runnable folder
#   build-windows/Orvane-Setup-<version>.exe the NSIS installer
#   build-windows/Orvane-<version>-portable.zip
# and the Wine prefix the Windows tests run in.
#   scripts/windows.sh            all of it
#   scripts/windows.sh --build    the programs and tests only
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
out="$src/build-windows"
jobs="${ORVANE_BUILD_JOBS:-$(nproc)}"

toolchain="$(scripts/windows-toolchain.sh | tail -n1)"
# NSIS makes a 32-bit installer, which Wine runs only with its 32-bit half.
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
  "${SUDO[@]}" dpkg --add-architecture i386
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
fi
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
cmake --build "$out" -j"$jobs"

# The tests' Wine prefix, made once before any test runs (several test
# programs starting Wine at once in a fresh prefix race to set it up).
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
[ "${1:-}" = --build ] && exit 0

version="$(sed -n 's/^project(Orvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
prefix="$(sed -n 's/^set(ORVANE_WINDOWS_PREFIX "\(.*\)")$/\1/p' "$toolchain")"
mapfile -t runtime_dirs < <(sed -n 's/^set(ORVANE_MINGW_RUNTIME_DIRS \(.*\))$/\1/p' "$toolchain" | tr ' ' '\n' | tr -d '"')

# ---- the runnable folder ------------------------------------------------------
app="$out/Orvane"
rm -rf "$app"
mkdir -p "$app/platforms" "$app/sqldrivers" "$app/tls" "$app/imageformats" "$app/styles"
cp "$out/orvane.exe" "$out/tools/orvane-get.exe" "$out/tools/orvane-append-manifest.exe" "$app/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6Sql Qt6Concurrent; do
  cp "$prefix/bin/$dll.dll" "$app/"
done
cp "$prefix"/bin/libcrypto-3-x64.dll "$prefix"/bin/libarchive.dll "$app/"
[ -f "$prefix/bin/libcurl.dll" ] && cp "$prefix/bin/libcurl.dll" "$app/"
cp "$prefix/plugins/platforms/qwindows.dll" "$app/platforms/"
cp "$prefix/plugins/sqldrivers/qsqlite.dll" "$app/sqldrivers/"
cp "$prefix"/plugins/tls/qschannelbackend.dll "$app/tls/"
cp "$prefix"/plugins/imageformats/*.dll "$app/imageformats/" 2>/dev/null || true
cp "$prefix"/plugins/styles/*.dll "$app/styles/" 2>/dev/null || true
# Orvane's own translations are inside the programs; Qt's (its standard
# buttons and dialogs) are the same files as Debian's, found beside the program.
mkdir -p "$app/translations"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$app/translations/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll; do
  for d in "${runtime_dirs[@]}"; do
    if [ -f "$d/$dll" ]; then cp "$d/$dll" "$app/"; break; fi
  done
  [ -f "$app/$dll" ] || { echo "windows.sh: $dll not found" >&2; exit 1; }
done
cp resources/copyright "$app/COPYRIGHT.txt"
# Every DLL the programs import must be in the folder or be Windows' own
# (Wine's builds of them, and the API sets Windows resolves itself).
missing="$(for f in "$app"/*.exe "$app"/*.dll "$app"/*/*.dll; do
  x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'
done | sort -u | grep -viE '^(api|ext)-ms-win-' | while read -r dll; do
  [ -n "$(find "$app" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
  [ -n "$(find /usr/lib/x86_64-linux-gnu/wine/x86_64-windows -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
  echo "$dll"
done)"
if [ -n "$missing" ]; then
  echo "windows.sh: the runnable folder lacks: $missing" >&2
  exit 1
fi

# ---- installer and portable zip ----------------------------------------------
# The uninstaller deletes exactly these files and then the folders they
# leave empty, deepest first.
list="$out/installed-files.nsh"
(cd "$app"
 find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
 find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') >"$list"
setup="$out/Orvane-Setup-$version.exe"
makensis -V2 -DVERSION="$version" -DSOURCE_DIR="$app" -DFILE_LIST="$list" -DOUTPUT="$setup" \
  -DICON="$src/resources/orvane.ico" resources/windows/orvane.nsi
zipfile="$out/Orvane-$version-portable.zip"
rm -f "$zipfile"
(cd "$out" && zip -qr9 "$zipfile" Orvane)
echo "Windows build: $app"
echo "installer:     $setup"
echo "portable zip:  $zipfile"
