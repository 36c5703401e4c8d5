#!/usr/bin/env bash
# Builds Orvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "orvane: no display found (set DISPLAY or WAYLAND_DISPLAY to start the window)." >&2
  exit 1
fi
scripts/deps.sh build
scripts/build.sh
exec build/orvane "$@"
