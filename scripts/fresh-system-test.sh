#!/usr/bin/env bash
# Installs a built Orvane package into a fresh, minimal Debian 12 and uses it
# there, the way a new user on a bare system or a container would get it:
#
#   scripts/fresh-system-test.sh build/orvane_*.deb URL SHA256
#
# The system is made with `debootstrap --variant=minbase bookworm` once and
# kept as a tarball in ${XDG_CACHE_HOME:-$HOME/.cache}/orvane/ (or in
# $ORVANE_FRESH_SYSTEM_CACHE), together with the packages apt fetched for the
# last run, so that a warm run only unpacks and installs. The package is installed with --no-install-recommends, so
# anything the programs load at run time must be one of its Depends. Then, in
# the chroot:
#   - the window starts on the offscreen platform and opens its database;
#   - orvane-get downloads URL (a server on 127.0.0.1: the chroot shares the
#     machine's network) and the file's SHA-256 must be SHA256.
#
# Needs root (debootstrap, chroot, mount) and debootstrap. Exit status 0 when
# everything held, 77 with the reason on the last line when it cannot run
# here, anything else on a failure.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 PACKAGE.deb URL SHA256" >&2
  exit 2
fi
deb=$(realpath "$1")
url=$2
sha=$3

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making a Debian system with debootstrap needs root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/deps.sh test installs it)"
[ -f "$deb" ] || { echo "no package at $1" >&2; exit 2; }

cache="${ORVANE_FRESH_SYSTEM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane}"
base="$cache/bookworm-minbase.tar.gz"
archives="$cache/bookworm-debs"
mkdir -p "$cache" "$archives"
# One run at a time uses and refreshes the cache.
exec 9>"$cache/fresh-system.lock"
flock 9

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-fresh.XXXXXX")
root="$work/root"
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
  # Never follows into a mount that is somehow still there.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
mountin() { # TYPE SOURCE TARGET [OPTIONS]
  mount -t "$1" "$2" "$3" ${4:+-o "$4"}
  mounted+=("$3")
}
# The programs in the chroot do not inherit the cache's lock (fd 9).
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@" 9>&-; }
step() { printf '%s %s\n' "$(date +%T)" "$*"; }

apt_opts=(-y -q -o Dpkg::Options::=--force-unsafe-io -o APT::Sandbox::User=root)
export DEBIAN_FRONTEND=noninteractive

mkdir "$root"
if [ -s "$base" ]; then
  step "unpacking the cached system $base"
  tar -xzf "$base" -C "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
else
  step "making a minimal bookworm with debootstrap (once; cached afterwards)"
  debootstrap --variant=minbase bookworm "$root" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 30 "$work/debootstrap.log"; exit 1; }
  # The machine's own sources (point and security updates too), so that the
  # versions the package was built against are there.
  if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1 && grep -qs bookworm /etc/apt/sources.list.d/*.sources; then
    rm -f "$root/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/"
  elif grep -qs '^deb .*bookworm' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list >"$root/etc/apt/sources.list"
  fi
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  in_root apt-get -q update >"$work/update.log" 2>&1 || { tail -n 30 "$work/update.log"; exit 1; }
  in_root apt-get clean
  tar -czf "$base.part" -C "$root" . && mv "$base.part" "$base"
fi

mountin proc proc "$root/proc"
mkdir -p "$root/dev/shm"
mountin tmpfs tmpfs "$root/dev/shm" mode=1777

step "installing $(basename "$deb") with --no-install-recommends"
find "$archives" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
cp "$deb" "$root/tmp/"
install_pkg() {
  in_root apt-get "${apt_opts[@]}" install --no-install-recommends "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1
}
if ! install_pkg; then
  # The cached lists may name versions the archive has since replaced.
  step "refreshing the package lists"
  in_root apt-get -q update >"$work/update.log" 2>&1 || { tail -n 30 "$work/update.log"; exit 1; }
  install_pkg || { tail -n 40 "$work/install.log"; exit 1; }
fi
grep -c '^Setting up' "$work/install.log" | xargs printf '  %s packages set up\n'
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$archives/" {} +

home=/tmp/user
mkdir -p "$root$home"
user_env=("HOME=$home" "XDG_CONFIG_HOME=$home/.config" "XDG_DATA_HOME=$home/.local/share"
          "XDG_CACHE_HOME=$home/.cache" "XDG_RUNTIME_DIR=$home/run" QT_QPA_PLATFORM=offscreen)
mkdir "$root$home/run"
chmod 700 "$root$home/run"

step "starting the window (offscreen)"
db="$root$home/.local/share/Orvane/Orvane/orvane.db"
has_tables() { [ "$(head -c 15 "$db" 2>/dev/null)" = "SQLite format 3" ] && grep -aq 'CREATE TABLE' "$db"; }
# chroot itself, not a subshell running it, so that $! is the program.
chroot "$root" env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 "${user_env[@]}" /usr/games/orvane >"$work/window.log" 2>&1 9>&- &
window=$!
# The database is opened while the window is built; a SIGTERM then ends the
# program as a logout would. 30 s at most.
for _ in $(seq 150); do
  has_tables && break
  kill -0 "$window" 2>/dev/null || break
  sleep 0.2
done
sleep 0.5
running=no
kill -0 "$window" 2>/dev/null && running=yes
kill -TERM "$window" 2>/dev/null || true
for _ in $(seq 75); do
  kill -0 "$window" 2>/dev/null || break
  sleep 0.2
done
kill -KILL "$window" 2>/dev/null || true
set +e
wait "$window"
rc=$?
set -e
sed 's/^/  | /' "$work/window.log" | head -n 40
if [ "$running" != yes ]; then
  echo "FAIL: the window ended by itself (status $rc)"
  exit 1
fi
if [ "$rc" -ne 0 ] && [ "$rc" -ne 143 ]; then
  echo "FAIL: the window exited with status $rc"
  exit 1
fi
if grep -q 'Database not available\|driver not loaded' "$work/window.log"; then
  echo "FAIL: the window did not open its database"
  exit 1
fi
if ! has_tables; then
  echo "FAIL: no database with tables at ${db#"$root"}"
  exit 1
fi
echo "  the window opened its database ${db#"$root"}"

step "downloading $url with orvane-get"
mkdir -p "$root$home/dl"
set +e
in_root env "${user_env[@]}" orvane-get -o "$home/dl" -O file.bin "$url" >"$work/get.log" 2>&1
rc=$?
set -e
sed 's/^/  | /' "$work/get.log" | tail -n 20
if [ "$rc" -ne 0 ]; then
  echo "FAIL: orvane-get exited with status $rc"
  exit 1
fi
got=$(in_root sha256sum "$home/dl/file.bin" | cut -d' ' -f1)
if [ "$got" != "$sha" ]; then
  echo "FAIL: the downloaded file's SHA-256 is $got, expected $sha"
  exit 1
fi
echo "  downloaded byte-exact ($(stat -c %s "$root$home/dl/file.bin") bytes)"
step "passed"
