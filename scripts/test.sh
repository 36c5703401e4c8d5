#!/usr/bin/env bash
# Builds Orvane and runs every test: a real Secret Service inside a private
# D-Bus session and a real X server (Xvfb) for the window tests. Then the
# Windows build runs its tests (label `windows`) under Wine.
#   scripts/test.sh                 all tests
#   scripts/test.sh -R ConfigTest   any ctest arguments (for both suites)
#   ORVANE_WINDOWS_TESTS=0 scripts/test.sh   the Linux suite only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

windows="${ORVANE_WINDOWS_TESTS:-1}"
if [ "$windows" = 1 ]; then
  # The Windows toolchain (from Debian's sources, cached outside the
  # checkout) builds at the lowest priority while the Linux suite runs; with
  # a warm cache it is there at once.
  toolchain_log="$(mktemp)"
  nice -n 19 scripts/windows-toolchain.sh >"$toolchain_log" 2>&1 &
  toolchain_pid=$!
fi

scripts/build.sh
set +e
dbus-run-session -- scripts/with-services.sh ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
linux_rc=$?
set -e
[ "$windows" = 1 ] || exit $linux_rc

if ! wait "$toolchain_pid"; then
  cat "$toolchain_log" >&2
  echo "test.sh: the Windows toolchain did not build" >&2
  exit 1
fi
rm -f "$toolchain_log"
scripts/windows.sh
set +e
dbus-run-session -- scripts/with-services.sh ctest --test-dir build-windows -L windows --output-on-failure \
  -j"$(nproc)" "$@"
windows_rc=$?
set -e
[ $linux_rc -eq 0 ] && [ $windows_rc -eq 0 ]
