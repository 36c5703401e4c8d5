#!/usr/bin/env bash
# Installs the Debian packages Orvane needs, only those that are missing.
#   scripts/deps.sh build   -> what building and running the program needs
#   scripts/deps.sh test    -> that plus the real servers and tools the tests use
#   scripts/deps.sh demo    -> what building needs plus what scripts/demo.sh serves with
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config qt6-base-dev libqt6sql6-sqlite qtkeychain-qt6-dev
            libarchive-dev libssl-dev libcurl4-openssl-dev libgl-dev fonts-wqy-microhei)
# The build renders the icon's PNG sizes from its SVG.
build_pkgs+=(librsvg2-bin)
# Translations: lrelease and its CMake functions, and Qt's own Chinese texts.
build_pkgs+=(qt6-l10n-tools qt6-tools-dev qt6-translations-l10n)
test_pkgs=(nginx-light tinyproxy microsocks dbus dbus-x11 gnome-keyring xvfb xauth zip unzip
           libarchive-tools aria2 curl p7zip-full)
# The Debian package and its desktop metadata, built and checked by the tests.
test_pkgs+=(dpkg-dev lintian desktop-file-utils appstream man-db)
# The package installed into a fresh minimal Debian (scripts/fresh-system-test.sh).
test_pkgs+=(debootstrap)
# The folders' include check (scripts/include-graph.py).
test_pkgs+=(python3)
# The first-run demo serves its catalogue with nginx, zips it, and runs
# unattended on a virtual display when there is no real one.
demo_pkgs=(nginx-light zip xvfb xauth)

want=("${build_pkgs[@]}")
if [ "${1:-build}" = test ]; then
  want+=("${test_pkgs[@]}")
elif [ "${1:-build}" = demo ]; then
  want+=("${demo_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
