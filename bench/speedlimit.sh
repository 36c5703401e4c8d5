#!/usr/bin/env bash
# The global speed limit: "download/maxSpeed" = 20000 KB/s (20480000 B/s) in
# orvane-get's settings, 16 connections, an unlimited nginx. Samples the
# bytes orvane-get has read from its sockets (rchar of /proc/PID/io, which
# other processes' loopback traffic cannot disturb) every 100 ms and reports
# the average over the transfer and the largest 1-second window after the
# first second.
#
# Environment: BUILD_DIR, ORVANE_GET, SIZE_MIB (256), LIMIT_KB (20000).
source "$(dirname "$0")/common.sh"

SIZE_MIB=${SIZE_MIB:-256}
LIMIT_KB=${LIMIT_KB:-20000}
need_tools nginx curl
setup_scratch

make_file "$WORK/www/limit.bin" $((SIZE_MIB << 20))
make_file "$WORK/www/seed.bin" 1000
EXPECTED_SHA=$(sha256sum "$WORK/www/limit.bin" | cut -d' ' -f1)
start_nginx ""
D="$WORK/out"; mkdir -p "$D"

# The first run writes the default settings; then the limit goes in the way
# the settings dialog stores it.
"$ORVANE_GET" -o "$D" "$BASE_URL/seed.bin" >/dev/null 2>&1
conf="$XDG_CONFIG_HOME/Orvane/Orvane.conf"
[ -f "$conf" ] || { echo "no settings file at $conf" >&2; exit 1; }
sed -i "s/^maxSpeed=.*/maxSpeed=$LIMIT_KB/" "$conf"
grep -q "^maxSpeed=$LIMIT_KB\$" "$conf" || { echo "could not set maxSpeed in $conf" >&2; exit 1; }

samples="$WORK/samples"
"$ORVANE_GET" -n 16 -o "$D" "$BASE_URL/limit.bin" >/dev/null 2>"$WORK/err" &
pid=$!
: >"$samples"
while kill -0 "$pid" 2>/dev/null; do
  rx=
  while read -r key value; do
    if [ "$key" = "rchar:" ]; then rx=$value; break; fi
  done <"/proc/$pid/io" 2>/dev/null || true
  [ -n "$rx" ] && echo "$EPOCHREALTIME $rx" >>"$samples"
  sleep 0.1
done
wait "$pid" || { cat "$WORK/err" >&2; exit 1; }
sha=$(sha256sum "$D/limit.bin" | cut -d' ' -f1)
[ "$sha" = "$EXPECTED_SHA" ] || { echo "SHA-256 mismatch" >&2; exit 1; }

echo "## Speed limit: download/maxSpeed = $LIMIT_KB KB/s, ${SIZE_MIB} MiB, 16 connections"
echo
awk -v limit=$((LIMIT_KB * 1024)) -v bytes=$((SIZE_MIB << 20)) '
  { t[NR] = $1; b[NR] = $2 }
  END {
    # The transfer: from the first sample that moved to the last that did.
    for (i = 2; i <= NR; i++) if (b[i] > b[i - 1]) { if (!first) first = i - 1; last = i }
    span = t[last] - t[first]
    avg = (b[last] - b[first]) / span
    maxw = 0
    for (i = first; i <= last; i++) {
      if (t[i] - t[first] < 1.0) continue        # the first second may hold the start-up burst
      for (j = i; j <= last && t[j] - t[i] < 1.0; j++) ;
      if (j > last) break
      r = (b[j] - b[i]) / (t[j] - t[i])
      if (r > maxw) maxw = r
    }
    printf "| measure | bytes/s | / limit |\n|---|---|---|\n"
    printf "| limit | %d | 1.000 |\n", limit
    printf "| average over the transfer (%.1f s, bytes read) | %.0f | %.3f |\n", span, avg, avg / limit
    printf "| average, file size / transfer time | %.0f | %.3f |\n", bytes / span, bytes / span / limit
    printf "| largest 1-s window after the first second | %.0f | %.3f |\n", maxw, maxw / limit
  }' "$samples"
