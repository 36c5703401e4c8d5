#!/usr/bin/env bash
# Builds Orvane and runs every test: a real Secret Service inside a private
# D-Bus session and a real X server (Xvfb) for the window tests.
#   scripts/test.sh                 all tests
#   scripts/test.sh -R ConfigTest   any ctest arguments
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh
exec dbus-run-session -- scripts/with-services.sh ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
