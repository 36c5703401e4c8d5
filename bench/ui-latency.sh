#!/usr/bin/env bash
# How long the window's thread goes without serving its event loop: a 10 ms
# timer on that thread (bench/uilatency.cpp) records the time between its
# runs while the real main window
#
#   idle        shows an empty library;
#   downloads   runs three downloads at full speed from a local nginx;
#   install     checks and installs a 1 GiB archive of 2,000 files, its
#               game's page shown;
#   firststart  starts for the first time against a catalogue API of 2,000
#               games (covers and banners served by nginx), with 500 paused
#               tasks in the database;
#   hugecover   starts for the first time against a catalogue of 6 games
#               whose covers are one PNG of 30000 x 30000 pixels (a few MB
#               on the wire), as are half of their banners, the other half a
#               64 MiB file, and clicks through the six games' pages;
#   library     starts with 20,000 games already in the library (64 distinct
#               local covers), on the library page: first paint of its grid,
#               words typed into its search key by key, the grid paged to its end;
#   floor       the same keys and paging on Qt's stock parts alone (QListView,
#               QSortFilterProxyModel over the same names): the peer.
#   tasks       starts with 5,000 paused tasks stored, opens the downloads
#               page from the title bar and pages it down to its end;
#   taskfloor   the same names in Qt's stock QListView, shown and paged: the peer.
#
# Each case runs in a fresh private profile under /dev/shm, on an Xvfb display
# (started here through scripts/with-services.sh when DISPLAY is unset); the
# files served and the archive live in /dev/shm, downloaded and installed
# files in a folder of the build directory.
#
#   bench/ui-latency.sh                 # BUILD_DIR=..., REPEAT=3, GAMES=2000,
#                                       # TASKS=500, DOWNLOAD_MIB=1536, FILES=2000,
#                                       # ARCHIVE_MIB=1024, LIBRARY_GAMES=20000, PAGE_TASKS=5000,
#                                       # CASES="idle downloads install firststart hugecover library floor tasks taskfloor"
set -euo pipefail

if [ -z "${DISPLAY:-}" ] && [ -z "${ORVANE_UI_BENCH_INNER:-}" ]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  exec env ORVANE_UI_BENCH_INNER=1 dbus-run-session -- "$here/scripts/with-services.sh" "$0" "$@"
fi

. "$(dirname "$0")/common.sh"

DRIVER=${DRIVER:-$BUILD_DIR/tests/ui/orvane-ui-latency}
GAMES=${GAMES:-2000}
TASKS=${TASKS:-500}
DOWNLOAD_MIB=${DOWNLOAD_MIB:-1536}
FILES=${FILES:-2000}
ARCHIVE_MIB=${ARCHIVE_MIB:-1024}
LIBRARY_GAMES=${LIBRARY_GAMES:-20000}
PAGE_TASKS=${PAGE_TASKS:-5000}
CASES=${CASES:-idle downloads install firststart hugecover library floor tasks taskfloor}
SECONDS_IDLE=${SECONDS_IDLE:-5}
SECONDS_START=${SECONDS_START:-6}

need_tools nginx curl
command -v zip >/dev/null || { echo "zip is needed (apt-get install zip)" >&2; exit 1; }
[ -x "$DRIVER" ] || cmake --build "$BUILD_DIR" --target orvane-ui-latency >/dev/null

setup_scratch
start_nginx ""

# Artwork: one cover and one banner, linked under every game's own address
# so each game's image is a separate request and a separate cache file.
python3 - "$WORK/www" "$GAMES" "$BASE_URL" <<'EOF'
import json, os, struct, sys, zlib, random
www, games, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def png(path, w, h, seed):
    rnd = random.Random(seed)
    rows = []
    for y in range(h):
        shade = (y * 255) // max(1, h - 1)
        row = bytearray([0])
        for x in range(w):
            row += bytes(((x * 7 + shade) & 255, shade, (rnd.getrandbits(8) | 128)))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 6)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", raw) + chunk(b"IEND", b""))

os.makedirs(www + "/art", exist_ok=True)
png(www + "/art/cover.png", 300, 400, 1)
png(www + "/art/banner.png", 1600, 500, 2)
os.makedirs(www + "/covers", exist_ok=True)
os.makedirs(www + "/banners", exist_ok=True)
entries = []
for i in range(games):
    entries.append({
        "id": "game-%05d" % i,
        "name": "Game %05d %s" % (i, random.Random(i).choice(["Drift", "Quest", "Run", "Forge"])),
        "version": "1.0",
        "downloadUrl": "%s/files/game-%05d.zip" % (base, i),
        "fileSize": 1048576,
        "coverUrl": "%s/covers/game-%05d.png" % (base, i),
        "bannerUrl": "%s/banners/game-%05d.png" % (base, i),
        "description": "A game of the benchmark catalogue.",
        "installType": "archive",
    })
    os.link(www + "/art/cover.png", "%s/covers/game-%05d.png" % (www, i))
    os.link(www + "/art/banner.png", "%s/banners/game-%05d.png" % (www, i))
with open(www + "/catalogue.json", "w") as f:
    json.dump({"games": entries}, f)
# Covers of the stored library: 64 different pictures, each shared by a
# few hundred games.
os.makedirs(www + "/library-covers", exist_ok=True)
for i in range(64):
    png("%s/library-covers/c%02d.png" % (www, i), 300, 400, 100 + i)
EOF
for i in 1 2 3; do make_file "$WORK/www/dl$i.bin" $((DOWNLOAD_MIB * 1048576)); done

if [[ " $CASES " == *" hugecover "* ]]; then
  # 30000 x 30000 grey pixels compress to a few MB; the "banner" is 64 MiB of
  # noise with a PNG signature in front.
  python3 - "$WORK/www" "$BASE_URL" <<'EOF'
import json, struct, sys, zlib
www, base = sys.argv[1], sys.argv[2]
side = 30000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
z = zlib.compressobj(9)
row = b"\x00" + b"\x80" * (side * 3)
parts = [z.compress(row) for _ in range(side)] + [z.flush()]
with open(www + "/art/huge.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))
entries = [{"id": "huge-%d" % i, "name": "Huge %d" % i, "downloadUrl": "%s/files/huge-%d.zip" % (base, i),
            "coverUrl": "%s/art/huge.png?game=%d" % (base, i), "bannerUrl": ("%s/art/huge.png?banner=%d" if i % 2 == 0 else "%s/art/noise.png?game=%d") % (base, i),
            "installType": "archive"} for i in range(6)]
with open(www + "/huge.json", "w") as f:
    json.dump({"games": entries}, f)
EOF
  { printf '\x89PNG\r\n\x1a\n'; head -c $((64 * 1048576)) /dev/urandom; } >"$WORK/www/art/noise.png"
fi

if [[ " $CASES " == *" install "* ]]; then
  mkdir -p "$WORK/archive-src/game"
  per=$((ARCHIVE_MIB * 1048576 / FILES))
  for ((i = 0; i < FILES; i++)); do head -c "$per" /dev/urandom >"$WORK/archive-src/game/f$i.dat"; done
  (cd "$WORK/archive-src" && zip -q -0 -r "$WORK/game.zip" game)
  rm -rf "$WORK/archive-src"
  ARCHIVE_SHA=$(sha256sum "$WORK/game.zip" | cut -d' ' -f1)
fi

# Downloads and installations land on the build's disk, as a user's would
# (a RAM disk makes preallocation a page-by-page zero fill).
fresh_profile() {
  rm -rf "$WORK/home" "$WORK/run" "$DISK/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$WORK/run" "$DISK/run"
}

RESULTS="$WORK/results.txt"
: >"$RESULTS"
: >"$WORK/library.txt"
: >"$WORK/tasks.txt"
for ((r = 1; r <= REPEAT; r++)); do
  for c in $CASES; do
    fresh_profile
    case $c in
      idle) args=(--case idle --seconds "$SECONDS_IDLE") ;;
      downloads) args=(--case downloads --dir "$DISK/run" --url "$BASE_URL/dl1.bin" --url "$BASE_URL/dl2.bin" --url "$BASE_URL/dl3.bin") ;;
      install) args=(--case install --dir "$DISK/run" --archive "$WORK/game.zip" --hash "$ARCHIVE_SHA" --banner "$WORK/www/art/banner.png") ;;
      firststart) args=(--case firststart --dir "$WORK/run" --api "$BASE_URL/catalogue.json" --seed-tasks "$TASKS" --seconds "$SECONDS_START" --expect-games "$GAMES") ;;
      hugecover) args=(--case hugecover --dir "$WORK/run" --api "$BASE_URL/huge.json" --seconds "$SECONDS_START" --expect-games 6) ;;
      library | floor) args=(--case "$c" --dir "$WORK/run" --library-games "$LIBRARY_GAMES" --covers "$WORK/www/library-covers") ;;
      tasks | taskfloor) args=(--case "$c" --dir "$WORK/run" --seed-tasks "$PAGE_TASKS") ;;
      *) echo "unknown case $c" >&2; exit 1 ;;
    esac
    line=$("$DRIVER" "${args[@]}" 2>"$WORK/driver.err") || { echo "$c failed: $line" >&2; tail -5 "$WORK/driver.err" >&2; }
    echo "$line" | tee -a "$RESULTS"
    # The library case prints its keys and paging on a line of their own.
    case $c in library | floor) grep -h '^case=library-keys\|^case=floor' <<<"$line" >>"$WORK/library.txt" || true ;; esac
    case $c in tasks | taskfloor) grep -h '^case=tasks-page\|^case=taskfloor' <<<"$line" >>"$WORK/tasks.txt" || true ;; esac
  done
done

# The median of arr[1..n], for the tables below.
AWK_MEDIAN='
  function median(arr, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (arr[j] < arr[i]) { t = arr[i]; arr[i] = arr[j]; arr[j] = t }
    return n % 2 ? arr[(n + 1) / 2] : (arr[n / 2] + arr[n / 2 + 1]) / 2
  }'

# Medians over the runs, one row per case.
echo
echo "| case | runs | gap p50 ms | gap p99 ms | worst gap ms | after first paint: p99 / worst ms | gaps > 100 ms | first paint ms | catalogue in ms | games | peak RSS MiB | window thread busy % |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
awk "$AWK_MEDIAN"'
  {
    delete f
    for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    c = f["case"]; if (c == "" || c == "library-keys" || c == "floor" || c == "tasks-page" || c == "taskfloor") next
    if (!(c in seen)) { order[++names] = c; seen[c] = 1 }
    k = ++n[c]
    P50[c, k] = f["gap_p50_ms"]; P99[c, k] = f["gap_p99_ms"]; MAX[c, k] = f["gap_max_ms"]
    AP99[c, k] = f["after_paint_p99_ms"]; AMAX[c, k] = f["after_paint_max_ms"]
    ST[c, k] = f["stalls_over_100ms"]; FP[c, k] = f["first_paint_ms"]; CI[c, k] = f["catalogue_ms"]; G[c, k] = f["games"]; R[c, k] = f["peak_rss_mib"]; W[c, k] = f["window_busy_pct"]
  }
  END {
    for (t = 1; t <= names; t++) {
      c = order[t]; m = n[c]
      for (i = 1; i <= m; i++) { a[i] = P50[c, i]; b[i] = P99[c, i]; d[i] = MAX[c, i]; e[i] = ST[c, i]; g[i] = FP[c, i]; ci[i] = CI[c, i]; ap[i] = AP99[c, i]; am[i] = AMAX[c, i]; h[i] = G[c, i]; q[i] = R[c, i]; w[i] = W[c, i] }
      fp = median(g, m); fpText = fp < 0 ? "-" : sprintf("%d", fp)
      cm = median(ci, m); ciText = cm < 0 ? "-" : sprintf("%d", cm)
      printf "| %s | %d | %.1f | %.1f | %.1f | %.1f / %.1f | %d | %s | %s | %d | %.0f | %.1f |\n", c, m, median(a, m), median(b, m), median(d, m), median(ap, m), median(am, m), median(e, m), fpText, ciText, median(h, m), median(q, m), median(w, m)
    }
  }' "$RESULTS"

# The library against Qt's stock parts, medians over the runs.
if [ -s "$WORK/library.txt" ]; then
  echo
  echo "| case | runs | first paint of the grid ms | per key p50 ms | per key worst ms | page down p99 ms | page down worst ms | peak RSS MiB |"
  echo "|---|---|---|---|---|---|---|---|"
  awk "$AWK_MEDIAN"'
    {
      delete f
      for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
      c = f["case"]; if (!(c in seen)) { order[++names] = c; seen[c] = 1 }
      k = ++n[c]
      LP[c, k] = ("library_paint_ms" in f) ? f["library_paint_ms"] : -1
      K50[c, k] = f["key_p50_ms"]; KMAX[c, k] = f["key_max_ms"]; S99[c, k] = f["scroll_p99_ms"]; SMAX[c, k] = f["scroll_max_ms"]; R[c, k] = f["peak_rss_mib"]
    }
    END {
      for (t = 1; t <= names; t++) {
        c = order[t]; m = n[c]
        for (i = 1; i <= m; i++) { a[i] = LP[c, i]; b[i] = K50[c, i]; d[i] = KMAX[c, i]; e[i] = S99[c, i]; g[i] = SMAX[c, i]; h[i] = R[c, i] }
        lp = median(a, m); lpText = lp < 0 ? "-" : sprintf("%d", lp)
        printf "| %s | %d | %s | %.2f | %.2f | %.2f | %.2f | %.0f |\n", c, m, lpText, median(b, m), median(d, m), median(e, m), median(g, m), median(h, m)
      }
    }' "$WORK/library.txt"
fi

# The downloads page against Qt's stock list, medians over the runs.
if [ -s "$WORK/tasks.txt" ]; then
  echo
  echo "| case | runs | tasks | page open to painted ms | page down p99 ms | page down worst ms |"
  echo "|---|---|---|---|---|---|"
  awk "$AWK_MEDIAN"'
    {
      delete f
      for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
      c = f["case"]; if (!(c in seen)) { order[++names] = c; seen[c] = 1 }
      k = ++n[c]
      T[c, k] = f["tasks"]; TP[c, k] = f["tasks_page_ms"]; S99[c, k] = f["scroll_p99_ms"]; SMAX[c, k] = f["scroll_max_ms"]
    }
    END {
      for (t = 1; t <= names; t++) {
        c = order[t]; m = n[c]
        for (i = 1; i <= m; i++) { a[i] = T[c, i]; b[i] = TP[c, i]; d[i] = S99[c, i]; e[i] = SMAX[c, i] }
        printf "| %s | %d | %d | %d | %.2f | %.2f |\n", c, m, median(a, m), median(b, m), median(d, m), median(e, m)
      }
    }' "$WORK/tasks.txt"
fi
