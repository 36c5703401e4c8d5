#!/bin/sh
# Queue soak: N small downloads one after another through DownloadQueue; the
# resident memory, thread count and descriptors after the first few and after
# all of them.
#
#   bench/queuesoak.sh BUILD_DIR [DOWNLOADS] [EARLY]
set -eu
build=${1:?usage: queuesoak.sh BUILD_DIR [DOWNLOADS] [EARLY]}
downloads=${2:-500}
early=${3:-5}
cmake --build "$build" --target orvane-queue-soak >/dev/null
exec "$build/tests/download/orvane-queue-soak" --downloads "$downloads" --early "$early" 2>/dev/null
