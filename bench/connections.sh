#!/usr/bin/env bash
# Many connections: 1 GiB from nginx to tmpfs with orvane-get at 16, 64 and
# 128 connections, and aria2c at its own maximum of 16 per server, all in the
# same run. Shows whether the engine's memory and CPU grow with the number of
# connections; the table's ratios are against aria2c.
#
# Environment: BUILD_DIR, ORVANE_GET, REPEAT (3), SIZE_MIB (1024),
# COUNTS ("16 64 128"), NGINX_WORKERS (2).
source "$(dirname "$0")/common.sh"

SIZE_MIB=${SIZE_MIB:-1024}
COUNTS=${COUNTS:-16 64 128}
need_tools /usr/bin/time aria2c curl nginx
setup_scratch

make_file "$WORK/www/many.bin" $((SIZE_MIB << 20))
EXPECTED_SHA=$(sha256sum "$WORK/www/many.bin" | cut -d' ' -f1)
start_nginx ""
URL="$BASE_URL/many.bin"
D="$WORK/shm-out"; mkdir -p "$D"
RESULTS="$WORK/results"; : >"$RESULTS"
for _ in $(seq "$REPEAT"); do
  for n in $COUNTS; do
    measure "orvane-get-n$n" "$D/many.bin" -- "$ORVANE_GET" -n "$n" -o "$D" "$URL"
  done
  measure aria2c "$D/many.bin" -- aria2c -x16 -s16 -k1M -q --allow-overwrite=true \
    --auto-file-renaming=false --summary-interval=0 --file-allocation=falloc -d "$D" -o many.bin "$URL"
done
echo "## ${SIZE_MIB} MiB unlimited to tmpfs, orvane-get at ${COUNTS// /, } connections"
echo
summarize "$RESULTS" aria2c $((SIZE_MIB << 20))
