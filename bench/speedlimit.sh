#!/usr/bin/env bash
# The global speed limit: "download/maxSpeed" = 20000 KB/s (20480000 B/s) in
# orvane-get's settings, 16 connections, an unlimited nginx. Two views of the
# same transfer, both sampled while it runs:
#  - the bytes orvane-get read from its sockets (bytes_received of every
#    connection to this nginx in `ss -ti`, every 100 ms, a closed one kept at
#    its last figure; nothing else talks to that port), which is what the
#    network delivers;
#  - the bytes the engine counted (its progress log line, every 300 ms),
#    which is what the limiter itself lets through.
# For each: the average over the transfer and the largest window of at least
# one second after the first second.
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

sockets="$WORK/sockets" counted="$WORK/counted" fifo="$WORK/log.fifo"
mkfifo "$fifo"
while IFS= read -r line; do
  case "$line" in *Downloaded:*) echo "$EPOCHREALTIME $line" ;; esac
done <"$fifo" >"$counted" &
reader=$!
"$ORVANE_GET" --verbose -n 16 -o "$D" "$BASE_URL/limit.bin" >/dev/null 2>"$fifo" &
pid=$!
: >"$sockets"
while kill -0 "$pid" 2>/dev/null; do
  rx=$(ss -tinH "( dport = :$PORT )" 2>/dev/null | awk -v seen="$WORK/ss.seen" '
    BEGIN { while ((getline l < seen) > 0) { split(l, p, " "); got[p[1]] = p[2] } }
    $4 ~ /:[0-9]+$/ { key = $4; next }
    { if (match($0, /bytes_received:[0-9]+/)) { v = substr($0, RSTART + 15, RLENGTH - 15) + 0
        if (key != "" && v > got[key]) got[key] = v } key = "" }
    END { t = 0; for (k in got) { print k, got[k] > seen; t += got[k] } print t }')
  [ -n "$rx" ] && echo "$EPOCHREALTIME $rx" >>"$sockets"
  sleep 0.1
done
wait "$pid" || { echo "orvane-get failed" >&2; exit 1; }
wait "$reader" || true
sha=$(sha256sum "$D/limit.bin" | cut -d' ' -f1)
[ "$sha" = "$EXPECTED_SHA" ] || { echo "SHA-256 mismatch" >&2; exit 1; }

# "Downloaded: "12.3 MB" / ..." -> seconds bytes
awk '{ for (i = 1; i <= NF; i++) if ($i == "Downloaded:") {
         v = $(i + 1); u = $(i + 2); gsub(/"/, "", v); gsub(/"/, "", u)
         m = (u == "GB") ? 1073741824 : (u == "MB") ? 1048576 : (u == "KB") ? 1024 : 1
         printf "%s %.0f\n", $1, v * m } }' "$counted" >"$counted.num"

report() { # label file
  awk -v label="$1" -v limit=$((LIMIT_KB * 1024)) '
    { t[NR] = $1; b[NR] = $2 }
    END {
      for (i = 2; i <= NR; i++) if (b[i] > b[i - 1]) { if (!first) first = i - 1; last = i }
      span = t[last] - t[first]; avg = (b[last] - b[first]) / span
      maxw = 0
      for (i = first; i <= last; i++) {
        if (t[i] - t[first] < 1.0) continue
        for (j = i; j <= last && t[j] - t[i] < 1.0; j++) ;
        if (j > last) break
        r = (b[j] - b[i]) / (t[j] - t[i]); if (r > maxw) { maxw = r; at = t[i] - t[first] }
      }
      printf "| %s | %.1f s | %.0f | %.3f | %.0f (at %.1f s) | %.3f |\n", label, span, avg, avg / limit, maxw, at, maxw / limit
    }' "$2"
}

echo "## Speed limit: download/maxSpeed = $LIMIT_KB KB/s ($((LIMIT_KB * 1024)) B/s), ${SIZE_MIB} MiB, 16 connections"
echo
echo "| view | transfer | average B/s | average / limit | largest 1-s window B/s | window / limit |"
echo "|---|---|---|---|---|---|"
report "bytes read from the sockets" "$sockets"
report "bytes counted by the engine" "$counted.num"
