#!/usr/bin/env bash
# Work stealing: nginx serves a quarter of its connections (picked by client
# port) at 512 KiB/s and the rest at 8 MiB/s. A downloader that leaves a range
# on a slow connection waits for it; one that lets free connections take over
# the remainder does not. orvane-get against aria2c, same server, same run.
#
# Environment: BUILD_DIR, ORVANE_GET, REPEAT (3), SIZE_MIB (256), NGINX_WORKERS (2).
source "$(dirname "$0")/common.sh"

SIZE_MIB=${SIZE_MIB:-256}
need_tools /usr/bin/time aria2c curl nginx
setup_scratch

# Ports whose last three digits are a multiple of 8, i.e. port % 8 == 0. Linux
# hands out even ports to outgoing connections, so this is one in four of the
# ports a client really gets (a multiple of 4 would be one in two).
endings=$(seq -w 0 8 992 | paste -sd'|')
MAP_BLOCK="map \$remote_port \$bench_rate { default 8m; \"~($endings)\$\" 512k; }"
make_file "$WORK/www/steal.bin" $((SIZE_MIB << 20))
EXPECTED_SHA=$(sha256sum "$WORK/www/steal.bin" | cut -d' ' -f1)
start_nginx "limit_rate \$bench_rate;"
URL="$BASE_URL/steal.bin"
D="$WORK/out"; mkdir -p "$D"
RESULTS="$WORK/results"; : >"$RESULTS"
for _ in $(seq "$REPEAT"); do
  measure orvane-get "$D/steal.bin" -- "$ORVANE_GET" -n 16 -o "$D" "$URL"
  measure aria2c "$D/steal.bin" -- aria2c -x16 -s16 -k1M -q --allow-overwrite=true \
    --auto-file-renaming=false --summary-interval=0 -d "$D" -o steal.bin "$URL"
done
slow=$(awk '$1 == "GET" { n++; p = $NF; if (p % 8 == 0) s++ } END { printf "%d of %d", s, n }' "$WORK/nginx/access.log")
echo "## Work stealing: ${SIZE_MIB} MiB, 16 connections, 1 in 4 at 512 KiB/s, the rest at 8 MiB/s"
echo
echo "(requests on slow ports over the whole run: $slow)"
echo
summarize "$RESULTS" aria2c $((SIZE_MIB << 20))
