#!/usr/bin/env bash
# The engine's transport against the floor of this machine (bench/floor.c:
# one receiving thread per connection, one pwrite thread), aria2c and curl,
# same nginx, same run, tools interleaved. Prints markdown tables of medians.
#
#   bench/transport.sh                         every case, REPEAT=5
#   CASES="tmpfs many" REPEAT=7 bench/transport.sh
#
# Cases: tmpfs (1 GiB at 16 and 128 connections to /dev/shm), disk (the same
# at 16 to the build's disk, the final fsync counted), https (1 GiB at 16
# connections over TLS, and over HTTP/2), many (FILES files of 100 KiB in
# one run), sha (SHA_MIB with and without --sha256).
# Environment: BUILD_DIR, ORVANE_GET, REPEAT (5), SIZE_MIB (1024), FILES
# (1000), SHA_MIB (4096), CASES, NGINX_WORKERS (2). BASELINE names a second
# orvane-get (an earlier build) measured as "baseline" in the same rounds, so
# a change is judged before and after in one run.
REPEAT=${REPEAT:-5}
source "$(dirname "$0")/common.sh"

SIZE_MIB=${SIZE_MIB:-1024}
FILES=${FILES:-1000}
SHA_MIB=${SHA_MIB:-4096}
CASES=${CASES:-tmpfs disk https many sha}
need_tools /usr/bin/time aria2c curl nginx openssl
setup_scratch

FLOOR="$WORK/floor"
cc -O2 -pthread -o "$FLOOR" "$BENCH_DIR/floor.c"

has_case() { [[ " $CASES " == *" $1 "* ]]; }

BASELINE=${BASELINE:-}
# get NAME OUTFILE -- orvane-get arguments: the build under test, then the
# baseline with the same arguments; each gets a record of finished files of
# its own, empty at every run, as a user's first run would have.
# FRESH_DIR, when set, is emptied before each of the two.
get() {
  local name=$1 out=$2; shift 3
  local tool label
  for tool in "$ORVANE_GET" ${BASELINE:+"$BASELINE"}; do
    label=$name; [ "$tool" = "$ORVANE_GET" ] || label="baseline${name#orvane-get}"
    rm -f "$XDG_DATA_HOME/Orvane/Orvane/orvane-get-finished.json"
    if [ -n "${FRESH_DIR:-}" ]; then rm -rf "$FRESH_DIR"; mkdir -p "$FRESH_DIR"; fi
    measure "$label" "$out" -- "$tool" "$@"
  done
}

echo "## Machine"
echo
echo "- $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo) RAM, $(uname -sr), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- $("$NGINX" -v 2>&1), $(aria2c --version | head -1), $(curl --version | head -1 | cut -d' ' -f1-2)"
echo

BYTES=$((SIZE_MIB << 20))
make_file "$WORK/www/big.bin" $BYTES
EXPECTED_SHA=$(sha256sum "$WORK/www/big.bin" | cut -d' ' -f1)

if has_case tmpfs || has_case disk; then
  start_nginx ""
  URL="$BASE_URL/big.bin"
  for setup in "tmpfs 16" "tmpfs 128" "disk 16"; do
    set -- $setup
    dest=$1 n=$2
    has_case "$dest" || continue
    if [ "$dest" = tmpfs ]; then D="$WORK/out"; sync_arg=""; else D="$DISK/out"; sync_arg=sync; fi
    mkdir -p "$D"
    RESULTS="$WORK/results-$dest-$n"; : >"$RESULTS"
    for _ in $(seq "$REPEAT"); do
      measure floor "$D/big.bin" -- "$FLOOR" 127.0.0.1 "$PORT" /big.bin $BYTES "$n" "$D/big.bin" $sync_arg
      get orvane-get "$D/big.bin" -- -q -n "$n" -o "$D" "$URL"
      if [ "$n" -le 16 ]; then
        measure aria2c "$D/big.bin" -- aria2c -x"$n" -s"$n" -k1M -q --allow-overwrite=true \
          --auto-file-renaming=false --summary-interval=0 --file-allocation=none -d "$D" -o big.bin "$URL"
      fi
    done
    echo "## ${SIZE_MIB} MiB, $n connections, to $dest"
    echo
    summarize "$RESULTS" floor $BYTES
    echo
  done
  stop_nginx
fi

if has_case https; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/ca.key" -out "$WORK/ca.pem" -days 2 \
    -subj "/CN=bench CA" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout "$WORK/server.key" -out "$WORK/server.csr" -subj "/CN=localhost" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' >"$WORK/server.ext"
  openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" -CAcreateserial \
    -out "$WORK/server.pem" -days 2 -extfile "$WORK/server.ext" 2>/dev/null
  for proto in "ssl" "ssl http2"; do
    TLS_LISTEN="$proto" TLS_CERT="$WORK/server.pem" TLS_KEY="$WORK/server.key" start_nginx ""
    URL="https://127.0.0.1:$PORT/big.bin"
    D="$WORK/out"; mkdir -p "$D"
    RESULTS="$WORK/results-https"; : >"$RESULTS"
    for _ in $(seq "$REPEAT"); do
      SSL_CERT_FILE="$WORK/ca.pem" get orvane-get "$D/big.bin" -- -q -n 16 -o "$D" "$URL"
      measure aria2c "$D/big.bin" -- aria2c -x16 -s16 -k1M -q --allow-overwrite=true --ca-certificate="$WORK/ca.pem" \
        --auto-file-renaming=false --summary-interval=0 --file-allocation=none -d "$D" -o big.bin "$URL"
      measure curl "$D/big.bin" -- curl -s --cacert "$WORK/ca.pem" -o "$D/big.bin" "$URL"
    done
    echo "## ${SIZE_MIB} MiB over HTTPS ($proto), 16 connections (curl: one)"
    echo
    summarize "$RESULTS" aria2c $BYTES
    echo
    stop_nginx
    unset TLS_LISTEN TLS_CERT TLS_KEY
  done
fi

if has_case many; then
  mkdir -p "$WORK/www/many"
  make_file "$WORK/www/one.bin" 102400
  for i in $(seq "$FILES"); do cp "$WORK/www/one.bin" "$WORK/www/many/f$i.bin"; done
  start_nginx ""
  : >"$WORK/urls"
  for i in $(seq "$FILES"); do echo "$BASE_URL/many/f$i.bin" >>"$WORK/urls"; done
  EXPECTED_SHA=$(sha256sum "$WORK/www/one.bin" | cut -d' ' -f1)
  D="$WORK/outmany"
  RESULTS="$WORK/results-many"; : >"$RESULTS"
  for _ in $(seq "$REPEAT"); do
    FRESH_DIR="$D" get orvane-get "$D/f$FILES.bin" -- -q -n 1 -o "$D" $(cat "$WORK/urls")
    rm -rf "$D"; mkdir -p "$D"
    measure aria2c "$D/f$FILES.bin" -- aria2c -i "$WORK/urls" -j1 -q --allow-overwrite=true \
      --auto-file-renaming=false --summary-interval=0 -d "$D"
    rm -rf "$D"; mkdir -p "$D"
    (cd "$D" && measure curl "$D/f$FILES.bin" -- curl -s --remote-name-all $(cat "$WORK/urls"))
  done
  echo "## $FILES files of 100 KiB in one run (per-file figures: divide by $FILES)"
  echo
  summarize "$RESULTS" aria2c $((FILES * 102400))
  awk -v files="$FILES" '{ w[$1] = w[$1] " " $2; c[$1] = c[$1] " " $3 }
    END { print ""; for (t in w) { n = split(w[t], a, " "); split(c[t], b, " ");
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) { if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
                                                             if (b[j] < b[i]) { x = b[i]; b[i] = b[j]; b[j] = x } }
      m = n % 2 ? (n + 1) / 2 : n / 2
      printf "- %s: %.2f ms wall, %.2f ms CPU per file\n", t, a[m] * 1000 / files, b[m] * 1000 / files } }' "$RESULTS"
  echo
  stop_nginx
fi

if has_case sha; then
  rm -f "$WORK/www/big.bin"
  SHA_BYTES=$((SHA_MIB << 20))
  make_file "$WORK/www/huge.bin" $SHA_BYTES
  EXPECTED_SHA=$(sha256sum "$WORK/www/huge.bin" | cut -d' ' -f1)
  start_nginx ""
  D="$WORK/out"; mkdir -p "$D"
  RESULTS="$WORK/results-sha"; : >"$RESULTS"
  for _ in $(seq "$REPEAT"); do
    get orvane-get-plain "$D/huge.bin" -- -q -n 16 -o "$D" "$BASE_URL/huge.bin"
    get orvane-get-sha256 "$D/huge.bin" -- -q -n 16 --sha256 "$EXPECTED_SHA" -o "$D" "$BASE_URL/huge.bin"
  done
  echo "## ${SHA_MIB} MiB to /dev/shm, 16 connections, with and without --sha256"
  echo
  summarize "$RESULTS" orvane-get-plain $SHA_BYTES
  echo
  stop_nginx
fi
