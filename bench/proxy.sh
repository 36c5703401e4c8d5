#!/usr/bin/env bash
# orvane-get through real proxies against the same download without one, same
# nginx, same run: 16 connections through microsocks (SOCKS5) and tinyproxy
# (HTTP), with aria2c through the HTTP proxy and curl through SOCKS5 as peers.
# Prints a markdown table (medians of $REPEAT runs) and the proxy / direct
# ratios.
#
#   bench/proxy.sh                    256 MiB
#   SIZE_MIB=100 REPEAT=5 bench/proxy.sh
#
# Environment: BUILD_DIR (default build/), ORVANE_GET, REPEAT (3), SIZE_MIB (256).
source "$(dirname "$0")/common.sh"

SIZE_MIB=${SIZE_MIB:-256}
need_tools /usr/bin/time aria2c curl nginx
for p in microsocks tinyproxy; do
  command -v $p >/dev/null || { echo "installing $p for the benchmark" >&2
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends $p >/dev/null; }
done
setup_scratch

SOCKS_PORT=$(free_port)
HTTP_PORT=$(free_port)
microsocks -i 127.0.0.1 -p "$SOCKS_PORT" >/dev/null 2>&1 &
SOCKS_PID=$!
cat >"$WORK/tinyproxy.conf" <<CONF
Port $HTTP_PORT
Listen 127.0.0.1
Timeout 600
MaxClients 200
Allow 127.0.0.1
DisableViaHeader Yes
LogLevel Warning
CONF
tinyproxy -d -c "$WORK/tinyproxy.conf" >/dev/null 2>&1 &
HTTP_PID=$!
trap 'kill $SOCKS_PID $HTTP_PID 2>/dev/null || true; cleanup_scratch' EXIT

make_file "$WORK/www/big.bin" $((SIZE_MIB << 20))
EXPECTED_SHA=$(sha256sum "$WORK/www/big.bin" | cut -d' ' -f1)
start_nginx ""
URL="$BASE_URL/big.bin"
D="$WORK/out"
mkdir -p "$D"

# orvane-get takes its proxy from the settings; one profile per mode.
CONF_DIR="$XDG_CONFIG_HOME/Orvane"
profile() { # NAME: direct | socks5 | http
  mkdir -p "$WORK/profiles/$1"
  if [ ! -f "$WORK/profiles/$1/Orvane.conf" ]; then
    # A first run writes the defaults; the proxy keys are then set in place.
    rm -rf "$CONF_DIR"
    "$ORVANE_GET" -o "$WORK/seed" "$BASE_URL/" >/dev/null 2>&1 || true
    local use=false type=http port=8080
    case $1 in
      socks5) use=true type=socks5 port=$SOCKS_PORT ;;
      http) use=true type=http port=$HTTP_PORT ;;
    esac
    sed -i "/^\[proxy\]/,/^\[/{s/^use=.*/use=$use/;s/^host=.*/host=127.0.0.1/;s/^port=.*/port=$port/;s/^type=.*/type=$type/}" \
      "$CONF_DIR/Orvane.conf"
    cp "$CONF_DIR/Orvane.conf" "$WORK/profiles/$1/Orvane.conf"
  fi
  mkdir -p "$CONF_DIR"
  cp "$WORK/profiles/$1/Orvane.conf" "$CONF_DIR/Orvane.conf"
}

RESULTS="$WORK/results-proxy"; : >"$RESULTS"
for _ in $(seq "$REPEAT"); do
  profile direct
  measure direct "$D/big.bin" -- "$ORVANE_GET" -n 16 -o "$D" "$URL"
  profile socks5
  measure orvane-socks5 "$D/big.bin" -- "$ORVANE_GET" -n 16 -o "$D" "$URL"
  profile http
  measure orvane-http "$D/big.bin" -- "$ORVANE_GET" -n 16 -o "$D" "$URL"
  measure curl-socks5 "$D/big.bin" -- curl -s --socks5 "127.0.0.1:$SOCKS_PORT" -o "$D/big.bin" "$URL"
  measure aria2c-http "$D/big.bin" -- aria2c -x16 -s16 -k1M -q --allow-overwrite=true \
    --auto-file-renaming=false --summary-interval=0 --all-proxy="http://127.0.0.1:$HTTP_PORT" \
    -d "$D" -o big.bin "$URL"
done
echo "## ${SIZE_MIB} MiB, 16 connections, through proxies on 127.0.0.1, to tmpfs"
echo
summarize "$RESULTS" direct $((SIZE_MIB << 20))
echo
