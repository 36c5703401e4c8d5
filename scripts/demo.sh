#!/usr/bin/env bash
# The first-run demo: a loopback nginx serves a sample catalogue (with covers,
# banners and SHA-256 digests, all made now) through the catalogue web API,
# and Orvane starts in a throw-away profile pointed at it. Your own settings,
# database, image cache and downloads are not touched; everything lives in one
# temporary folder that is removed at the end.
#
#   scripts/demo.sh                  build, serve and open the window
#   scripts/demo.sh --auto           the same journey unattended in the real
#                                    window: PLAY on every game, the folder
#                                    answered, exit 0 once every game started
#                                    with its arguments
#   --build-dir DIR                  use the programs built in DIR as they are
#                                    (no package check, no build)
#   --big-mib N                      size of the large, rate-limited game
#                                    (300 MiB; 16 MiB with --auto)
#   --keep                           keep the temporary folder for a look
#   --shots DIR                      with --auto: the window as a PNG at each step
set -euo pipefail
cd "$(dirname "$0")/.."

mode=window
build_dir=
big_mib=
keep=0
shots=
while [ $# -gt 0 ]; do
  case "$1" in
    --auto) mode=auto ;;
    --build-dir) build_dir=$(cd "$2" && pwd); shift ;;
    --big-mib) big_mib=$2; shift ;;
    --keep) keep=1 ;;
    --shots) mkdir -p "$2"; shots=$(cd "$2" && pwd); shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$mode" = window ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display found; set DISPLAY, or run scripts/demo.sh --auto" >&2
  exit 1
fi

if [ -z "$build_dir" ]; then
  scripts/deps.sh demo
  scripts/build.sh
  build_dir=$(pwd)/build
fi
for tool in orvane tools/orvane-demo-driver tools/orvane-demo-art; do
  if [ ! -x "$build_dir/$tool" ]; then
    echo "demo: $build_dir/$tool is missing; build first" >&2
    exit 1
  fi
done
nginx_bin=$(command -v nginx || true)
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ]; then
  echo "demo: nginx is not installed (scripts/deps.sh demo installs it)" >&2
  exit 1
fi

if [ -z "$big_mib" ]; then
  if [ "$mode" = auto ]; then big_mib=16; else big_mib=300; fi
fi
# Per connection (the demo profile uses 8): the large game takes over a
# minute in the window, long enough to watch it, pause it and resume it; the
# unattended run only needs to see it move.
big_rate=512k

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo-XXXXXX")
nginx_pid=
xvfb_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if [ "$keep" = 1 ]; then echo "demo: files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

www=$work/www
markers=$work/markers
profile=$work/profile
stage=$work/stage
mkdir -p "$www/api" "$www/art" "$www/games/parts" "$www/big" "$markers" "$stage" "$work/nginx/tmp" \
         "$profile/config" "$profile/data" "$profile/cache" "$profile/state" "$profile/Downloads"

say() { echo "[demo] $*"; }

# ---- the catalogue's files ---------------------------------------------------

# A stand-in for a game: it says how it was started and leaves its arguments,
# one a line, where the demo looks for them.
game_source() { # id name
  cat <<EOF
#!/bin/sh
printf '%s started with:' '$2'
for a in "\$@"; do printf ' [%s]' "\$a"; done
echo
printf '%s\n' "\$@" > '$markers/$1.args.part'
mv '$markers/$1.args.part' '$markers/$1.args'
EOF
}
game_program() { # path id name
  game_source "$2" "$3" > "$1"
  chmod +x "$1"
}

sha() { sha256sum "$1" | cut -d' ' -f1; }
size() { stat -c %s "$1"; }

say "making the sample catalogue in $work"

# An archive game.
mkdir -p "$stage/lumen/bin" "$stage/lumen/data"
game_program "$stage/lumen/bin/lumen-drift.sh" lumen-drift "Lumen Drift"
head -c 2000000 /dev/urandom > "$stage/lumen/data/levels.pak"
(cd "$stage/lumen" && zip -q -r "$www/games/lumen-drift.zip" .)

# An installer game: the download is a setup program that puts the game into
# the folder beside itself that the catalogue names.
cat > "$www/games/harbor-lights-setup.sh" <<EOF
#!/bin/sh
set -e
target="\$(dirname "\$0")/Harbor Lights"
echo "Harbor Lights setup (\$*): installing into \$target"
mkdir -p "\$target"
cat > "\$target/harbor-lights.sh" <<'GAME'
$(game_source harbor-lights "Harbor Lights")
GAME
chmod +x "\$target/harbor-lights.sh"
EOF
chmod +x "$www/games/harbor-lights-setup.sh"

# A game in three archive parts.
mkdir -p "$stage/tidewater/maps"
game_program "$stage/tidewater/tidewater.sh" tidewater "Tidewater"
for n in 1 2 3; do head -c 1500000 /dev/urandom > "$stage/tidewater/maps/coast$n.map"; done
(cd "$stage/tidewater" && zip -q -r "$stage/tidewater.zip" .)
split -n 3 -d -a 3 --numeric-suffixes=1 "$stage/tidewater.zip" "$www/games/parts/tidewater.zip."

# The large game, served slowly.
mkdir -p "$stage/deep/data"
game_program "$stage/deep/deep-archive.sh" deep-archive "Deep Archive"
head -c "$((big_mib * 1024 * 1024))" /dev/urandom > "$stage/deep/data/world.pak"
(cd "$stage/deep" && zip -q -0 -r "$www/big/deep-archive.zip" .)

# ---- the web server ------------------------------------------------------------

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_nginx() { # port
  cat > "$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  types { application/json json; image/png png; application/zip zip; }
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$1;
    root $www;
    location / { }
    location /big/ { limit_rate $big_rate; }
  }
}
EOF
  "$nginx_bin" -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
  nginx_pid=$!
  for _ in $(seq 50); do
    kill -0 "$nginx_pid" 2>/dev/null || break
    port_in_use "$1" && return 0
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null
  nginx_pid=
  return 1
}

port=
for _ in $(seq 10); do
  candidate=$((20000 + RANDOM % 40000))
  port_in_use "$candidate" && continue
  if start_nginx "$candidate"; then port=$candidate; break; fi
done
if [ -z "$port" ]; then
  echo "demo: nginx did not start:" >&2
  cat "$work/nginx/error.log" >&2 || true
  exit 1
fi
base="http://127.0.0.1:$port"

# ---- artwork and the catalogue -------------------------------------------------

art() { # id name colour
  QT_QPA_PLATFORM=offscreen "$build_dir/tools/orvane-demo-art" cover "$www/art/$1-cover.png" 256 256 "$3" "$2"
  QT_QPA_PLATFORM=offscreen "$build_dir/tools/orvane-demo-art" banner "$www/art/$1-banner.png" 1600 640 "$3" "$2"
}
art lumen-drift "Lumen Drift" "#7b4dff"
art harbor-lights "Harbor Lights" "#ff8a3d"
art tidewater "Tidewater" "#1fb5a6"
art deep-archive "Deep Archive" "#3d7bff"

artwork() { # id colour
  printf '"coverUrl": "%s", "bannerUrl": "%s", "accentColor": "%s"' \
    "$base/art/$1-cover.png" "$base/art/$1-banner.png" "$2"
}
parts=("$www"/games/parts/tidewater.zip.00?)
cat > "$www/api/games.json" <<EOF
{
  "games": [
    {
      "id": "lumen-drift", "name": "Lumen Drift", "version": "1.2.0",
      "description": "A ZIP archive whose program says how it was started.",
      "downloadUrl": "$base/games/lumen-drift.zip",
      "fileSize": $(size "$www/games/lumen-drift.zip"),
      "fileHash": "$(sha "$www/games/lumen-drift.zip")",
      $(artwork lumen-drift "#7b4dff"),
      "installType": "archive", "launchExe": "bin/lumen-drift.sh",
      "launchArgs": "--level 3 --pilot \"Ada Lumen\""
    },
    {
      "id": "harbor-lights", "name": "Harbor Lights", "version": "0.9.4",
      "description": "Its download is a setup program that installs the game.",
      "downloadUrl": "$base/games/harbor-lights-setup.sh",
      "fileSize": $(size "$www/games/harbor-lights-setup.sh"),
      "fileHash": "$(sha "$www/games/harbor-lights-setup.sh")",
      $(artwork harbor-lights "#ff8a3d"),
      "installType": "installer", "installerArgs": "--quiet --accept-license",
      "installDir": "Harbor Lights", "launchExe": "harbor-lights.sh",
      "launchArgs": "--windowed --fps 60"
    },
    {
      "id": "tidewater", "name": "Tidewater", "version": "2.0.1",
      "description": "One archive in three parts, joined before it is installed.",
      "downloadUrl": "$base/games/parts/tidewater.zip",
      "partUrls": ["$base/games/parts/tidewater.zip.001", "$base/games/parts/tidewater.zip.002",
                   "$base/games/parts/tidewater.zip.003"],
      "partHashes": ["$(sha "${parts[0]}")", "$(sha "${parts[1]}")", "$(sha "${parts[2]}")"],
      "fileSize": $(size "$stage/tidewater.zip"),
      "fileHash": "$(sha "$stage/tidewater.zip")",
      $(artwork tidewater "#1fb5a6"),
      "installType": "archive", "launchExe": "tidewater.sh",
      "launchArgs": "--coast 2 --tide high"
    },
    {
      "id": "deep-archive", "name": "Deep Archive", "version": "3.1.0",
      "description": "$big_mib MiB, served slowly: watch it, pause it, resume it.",
      "downloadUrl": "$base/big/deep-archive.zip",
      "fileSize": $(size "$www/big/deep-archive.zip"),
      "fileHash": "$(sha "$www/big/deep-archive.zip")",
      $(artwork deep-archive "#3d7bff"),
      "installType": "archive", "launchExe": "deep-archive.sh",
      "launchArgs": "--seed 42 --difficulty \"very hard\""
    }
  ]
}
EOF
rm -rf "$stage"

# ---- Orvane in its throw-away profile ----------------------------------------

# The engine logs every chunk; the demo keeps its own lines readable.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-default.debug=false}"
export XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache \
       XDG_STATE_HOME=$profile/state XDG_DOWNLOAD_DIR=$profile/Downloads
QT_QPA_PLATFORM=offscreen "$build_dir/tools/orvane-demo-driver" --setup --api "$base/api/games.json" \
  --downloads "$profile/Downloads"
say "catalogue at $base/api/games.json"

if [ "$mode" = window ]; then
  say "Orvane is starting. Press PLAY on a game, pick a folder, and watch it download,"
  say "verify, install and start. Pause and resume \"Deep Archive\" on the downloads page."
  say "Close the window to end the demo."
  "$build_dir/orvane"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  . scripts/xvfb.sh
  start_xvfb 140 180 1600x1000x24
  [ -z "${DISPLAY:-}" ] && export QT_QPA_PLATFORM=offscreen
fi
"$build_dir/tools/orvane-demo-driver" --auto --catalogue "$www/api/games.json" --markers "$markers" \
  --games "$profile/Games" --timeout 100 ${shots:+--shots "$shots"}
