# Shared helpers of the download benchmarks; sourced, not run.
#
# Every benchmark starts its own nginx on 127.0.0.1 with a temporary prefix,
# runs the tools one after another in the same session (so the ratios compare
# like with like), and checks every result's SHA-256.

set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT_DIR=$(cd "$BENCH_DIR/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT_DIR/build}
ORVANE_GET=${ORVANE_GET:-$BUILD_DIR/tools/orvane-get}
NGINX=${NGINX:-/usr/sbin/nginx}
REPEAT=${REPEAT:-3}

need_tools() {
  local missing=()
  for t in "$@"; do
    case "$t" in
      /usr/bin/time) [ -x /usr/bin/time ] || missing+=(time) ;;
      aria2c) command -v aria2c >/dev/null || missing+=(aria2) ;;
      curl) command -v curl >/dev/null || missing+=(curl) ;;
      nginx) [ -x "$NGINX" ] || missing+=(nginx-light) ;;
      openssl) command -v openssl >/dev/null || missing+=(openssl) ;;
    esac
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]} for the benchmark" >&2
    local sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  if [ ! -x "$ORVANE_GET" ]; then
    echo "orvane-get not found at $ORVANE_GET (build first, or set ORVANE_GET / BUILD_DIR)" >&2
    exit 1
  fi
}

# A scratch area: RAM (/dev/shm) for the files nginx serves and the tmpfs
# targets, a folder on the build's disk for the disk targets.
setup_scratch() {
  WORK=$(mktemp -d /dev/shm/orvane-bench-XXXXXX)
  DISK=$(mktemp -d "$BUILD_DIR/bench-disk-XXXXXX")
  # A private profile: orvane-get reads its settings from here, never the
  # user's own.
  export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data" \
         XDG_CACHE_HOME="$WORK/home/cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$WORK/www" "$WORK/nginx"
  trap cleanup_scratch EXIT
}

cleanup_scratch() {
  stop_nginx || true
  rm -rf "$WORK" "$DISK"
}

make_file() { # path bytes
  head -c "$2" /dev/urandom >"$1"
}

free_port() {
  python3 - <<'EOF' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
EOF
}

# start_nginx LIMIT_DIRECTIVES  - e.g. "limit_rate 4m;" or "" for none.
# MAP_BLOCK (global) may hold an http-level map. TLS_LISTEN ("ssl" or
# "ssl http2") with TLS_CERT and TLS_KEY serves HTTPS instead.
start_nginx() {
  local limit=${1:-}
  PORT=$(free_port)
  local user=""
  [ "$(id -u)" -eq 0 ] && user="user root;"
  cat >"$WORK/nginx/nginx.conf" <<EOF
daemon on;
worker_processes ${NGINX_WORKERS:-2};
$user
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http {
  log_format bench '\$request_method "\$request_uri" \$status \$bytes_sent \$body_bytes_sent "\$http_range" \$remote_port';
  access_log $WORK/nginx/access.log bench;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 65;
  ${MAP_BLOCK:-}
  server {
    listen 127.0.0.1:$PORT ${TLS_LISTEN:-};
    ${TLS_CERT:+ssl_certificate $TLS_CERT; ssl_certificate_key $TLS_KEY;}
    root $WORK/www;
    location / { $limit }
  }
}
EOF
  "$NGINX" -p "$WORK/nginx/" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" -q
  for _ in $(seq 50); do
    curl -sk -o /dev/null "$([ -n "${TLS_LISTEN:-}" ] && echo https || echo http)://127.0.0.1:$PORT/" && break
    sleep 0.1
  done
  BASE_URL="http://127.0.0.1:$PORT"
}

stop_nginx() {
  if [ -f "$WORK/nginx/nginx.pid" ]; then
    kill "$(cat "$WORK/nginx/nginx.pid")" 2>/dev/null || true
    for _ in $(seq 50); do [ -f "$WORK/nginx/nginx.pid" ] || break; sleep 0.1; done
  fi
}

# measure NAME OUTFILE -- command...
# Runs the command under /usr/bin/time -v, checks OUTFILE's SHA-256 against
# $EXPECTED_SHA and appends "name wall cpu rss_kib" to $RESULTS.
measure() {
  local name=$1 out=$2; shift 3
  rm -f "$out" "$out.download" "$out.meta" "$out.aria2"
  sync
  local tfile="$WORK/time.$$"
  if ! /usr/bin/time -v -o "$tfile" "$@" >/dev/null 2>"$WORK/stderr.$$"; then
    echo "$name failed:" >&2; cat "$WORK/stderr.$$" >&2; exit 1
  fi
  local sha; sha=$(sha256sum "$out" | cut -d' ' -f1)
  if [ "$sha" != "$EXPECTED_SHA" ]; then
    echo "$name: SHA-256 mismatch ($sha)" >&2; exit 1
  fi
  awk -v name="$name" '
    /Elapsed \(wall clock\)/ { n = split($NF, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /User time/ { u = $NF } /System time/ { s = $NF }
    /Maximum resident set size/ { r = $NF }
    END { printf "%s %.3f %.3f %d\n", name, w, u + s, r }' "$tfile" >>"$RESULTS"
  rm -f "$out" "$tfile"
}

# summarize RESULTS REFERENCE_NAME BYTES - medians per tool and ratios.
summarize() {
  local results=$1 ref=$2 bytes=$3
  awk -v ref="$ref" -v bytes="$bytes" '
    function median(arr, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (arr[j] < arr[i]) { t = arr[i]; arr[i] = arr[j]; arr[j] = t }
      return n % 2 ? arr[(n + 1) / 2] : (arr[n / 2] + arr[n / 2 + 1]) / 2
    }
    { k = ++cnt[$1]; if (!($1 in seen)) { order[++names] = $1; seen[$1] = 1 }
      W[$1, k] = $2; C[$1, k] = $3; R[$1, k] = $4 }
    END {
      for (t = 1; t <= names; t++) {
        nm = order[t]; n = cnt[nm]
        for (i = 1; i <= n; i++) { w[i] = W[nm, i]; c[i] = C[nm, i]; r[i] = R[nm, i] }
        mw[nm] = median(w, n); mc[nm] = median(c, n); mr[nm] = median(r, n)
      }
      printf "| tool | runs | wall s | MiB/s | CPU s | peak RSS MiB | wall / %s | CPU / %s |\n", ref, ref
      printf "|---|---|---|---|---|---|---|---|\n"
      for (t = 1; t <= names; t++) {
        nm = order[t]
        rw = (ref in mw) ? sprintf("%.2f", mw[nm] / mw[ref]) : "-"
        rc = (ref in mc && mc[ref] > 0) ? sprintf("%.2f", mc[nm] / mc[ref]) : "-"
        printf "| %s | %d | %.2f | %.0f | %.2f | %.0f | %s | %s |\n", nm, cnt[nm], mw[nm],
               bytes / 1048576 / mw[nm], mc[nm], mr[nm] / 1024, rw, rc
      }
    }' "$results"
}
