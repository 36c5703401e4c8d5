#!/usr/bin/env bash
# Download throughput of orvane-get against aria2c and curl, same nginx, same
# run. Prints markdown tables (medians of $REPEAT runs).
#
#   bench/download.sh                 1 GiB unlimited + 256 MiB at 4 MiB/s per connection
#   SIZE_MIB=512 REPEAT=5 bench/download.sh
#
# Environment: BUILD_DIR (default build/), ORVANE_GET, REPEAT (3), SIZE_MIB (1024),
# LIMITED_MIB (256), NGINX_WORKERS (2).
source "$(dirname "$0")/common.sh"

SIZE_MIB=${SIZE_MIB:-1024}
LIMITED_MIB=${LIMITED_MIB:-256}
need_tools /usr/bin/time aria2c curl nginx openssl
setup_scratch

echo "## Machine"
echo
echo "- $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo) RAM, $(uname -sr)"
echo "- $("$NGINX" -v 2>&1), $(aria2c --version | head -1), $(curl --version | head -1 | cut -d' ' -f1-2)"
echo

# ---- unlimited ----------------------------------------------------------------
make_file "$WORK/www/big.bin" $((SIZE_MIB << 20))
EXPECTED_SHA=$(sha256sum "$WORK/www/big.bin" | cut -d' ' -f1)
start_nginx ""
URL="$BASE_URL/big.bin"

for dest in tmpfs disk; do
  if [ $dest = tmpfs ]; then D="$WORK/out"; else D="$DISK/out"; fi
  mkdir -p "$D"
  RESULTS="$WORK/results-$dest"; : >"$RESULTS"
  for _ in $(seq "$REPEAT"); do
    # Round-robin, so a slow phase of the machine hits every tool alike.
    measure orvane-get "$D/big.bin" -- "$ORVANE_GET" -n 16 -o "$D" "$URL"
    measure aria2c "$D/big.bin" -- aria2c -x16 -s16 -k1M -q --allow-overwrite=true \
      --auto-file-renaming=false --summary-interval=0 -d "$D" -o big.bin "$URL"
    measure curl "$D/big.bin" -- curl -s -o "$D/big.bin" "$URL"
  done
  echo "## ${SIZE_MIB} MiB, unlimited, to $dest ($([ $dest = tmpfs ] && echo /dev/shm || echo "the build's disk"))"
  echo
  summarize "$RESULTS" aria2c $((SIZE_MIB << 20))
  echo
done

# ---- verification -------------------------------------------------------------
# The digest check is what orvane-get adds with --sha256; its cost is the
# difference to the same download without it, set against openssl's own
# hashing of the same file from RAM.
D="$WORK/out"
RESULTS="$WORK/results-verify"; : >"$RESULTS"
for _ in $(seq "$REPEAT"); do
  measure plain "$D/big.bin" -- "$ORVANE_GET" -n 16 -o "$D" "$URL"
  measure verified "$D/big.bin" -- "$ORVANE_GET" -n 16 --sha256 "$EXPECTED_SHA" -o "$D" "$URL"
done
ossl=()
for _ in $(seq "$REPEAT"); do
  s=$(date +%s.%N); openssl dgst -sha256 "$WORK/www/big.bin" >/dev/null; e=$(date +%s.%N)
  ossl+=("$(awk -v a="$s" -v b="$e" 'BEGIN{print b-a}')")
done
echo "## SHA-256 verification of ${SIZE_MIB} MiB"
echo
awk -v bytes=$((SIZE_MIB << 20)) -v ossl="${ossl[*]}" '
  function median(arr, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (arr[j] < arr[i]) { t = arr[i]; arr[i] = arr[j]; arr[j] = t }
    return n % 2 ? arr[(n + 1) / 2] : (arr[n / 2] + arr[n / 2 + 1]) / 2
  }
  $1 == "plain" { p[++np] = $2 } $1 == "verified" { v[++nv] = $2 }
  END {
    n = split(ossl, o, " ")
    mp = median(p, np); mv = median(v, nv); mo = median(o, n)
    d = mv - mp
    printf "| measure | seconds | MiB/s |\n|---|---|---|\n"
    printf "| orvane-get -n 16, no digest (wall) | %.2f | |\n", mp
    printf "| orvane-get -n 16 --sha256 (wall) | %.2f | |\n", mv
    if (d > 0) printf "| orvane-get verification (difference) | %.2f | %.0f |\n", d, bytes / 1048576 / d
    else printf "| orvane-get verification (difference) | %.2f | (below noise) |\n", d
    printf "| openssl dgst -sha256 | %.2f | %.0f |\n", mo, bytes / 1048576 / mo
    if (d > 0) printf "\nverification throughput / openssl: %.2f\n", mo / d
  }' "$RESULTS"
echo
stop_nginx
rm -f "$WORK/www/big.bin"

# ---- per-connection limit -----------------------------------------------------
make_file "$WORK/www/limited.bin" $((LIMITED_MIB << 20))
EXPECTED_SHA=$(sha256sum "$WORK/www/limited.bin" | cut -d' ' -f1)
start_nginx "limit_rate 4m;"
URL="$BASE_URL/limited.bin"
D="$WORK/out"
RESULTS="$WORK/results-limited"; : >"$RESULTS"
for _ in $(seq "$REPEAT"); do
  measure orvane-get "$D/limited.bin" -- "$ORVANE_GET" -n 16 -o "$D" "$URL"
  measure aria2c "$D/limited.bin" -- aria2c -x16 -s16 -k1M -q --allow-overwrite=true \
    --auto-file-renaming=false --summary-interval=0 -d "$D" -o limited.bin "$URL"
done
echo "## ${LIMITED_MIB} MiB, nginx limit_rate 4m per connection, 16 connections (ceiling 64 MiB/s), to tmpfs"
echo
summarize "$RESULTS" aria2c $((LIMITED_MIB << 20))
echo
# nginx's limit_rate lets a response run one to two seconds ahead of its
# rate (it counts whole seconds), so with 16 responses the file can arrive up
# to one or two seconds sooner than size / 64 MiB/s.
awk -v bytes=$((LIMITED_MIB << 20)) '
  function median(arr, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (arr[j] < arr[i]) { t = arr[i]; arr[i] = arr[j]; arr[j] = t }
    return n % 2 ? arr[(n + 1) / 2] : (arr[n / 2] + arr[n / 2 + 1]) / 2
  }
  $1 == "orvane-get" { w[++n] = $2 }
  END { m = median(w, n); nominal = bytes / 1048576 / 64
        printf "orvane-get: %.0f MiB/s = %.3f of the nominal 64 MiB/s (%.2f s; nominal %.2f s, nginx allows down to about %.2f s)\n",
               bytes / 1048576 / m, bytes / 1048576 / m / 64, m, nominal, nominal - 2 }' "$RESULTS"
