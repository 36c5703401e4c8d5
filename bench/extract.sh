#!/usr/bin/env bash
# Archive extraction: ZipExtractor (through orvane-extract-bench) against
# bsdtar -xf and unzip -q on the same 1 GiB ZIP, in the same run. The archive
# holds one large file and 2,000 small ones, once stored and once deflated.
# Every run extracts into a fresh folder on the build's disk and is checked
# (file count and the large file's SHA-256) before its time counts.
#
# Then one entry nested DEPTH folders deep ("a/a/.../a/deep.txt", in a tar),
# for each of DEPTHS, ZipExtractor against bsdtar -xf on the same archive: a
# chain of folders must cost about one step per level, as it does for bsdtar.
#
#   bench/extract.sh [BUILD_DIR]        REPEAT=n runs per tool (default 3)
#                                       CASES="zip deep" (default both)
#                                       DEPTHS="250 1000 2000" (default)
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT_DIR=$(cd "$BENCH_DIR/.." && pwd)
BUILD_DIR=$(cd "${1:-$ROOT_DIR/build}" && pwd)
REPEAT=${REPEAT:-3}
CASES=${CASES:-zip deep}
DEPTHS=${DEPTHS:-250 1000 2000}
EXTRACT_BENCH=$BUILD_DIR/tests/install/orvane-extract-bench

for tool in bsdtar unzip zip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test)" >&2; exit 1; }
done
cmake --build "$BUILD_DIR" --target orvane-extract-bench >/dev/null

WORK=$(mktemp -d "$BUILD_DIR/bench-extract-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
SRC=$WORK/src
RESULTS=$WORK/results

# Runs a command under /usr/bin/time; prints "wall-seconds cpu-seconds
# peak-rss-KiB".
timed() {
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" >/dev/null
  local wall user sys rss
  read -r wall user sys rss <"$WORK/time"
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $rss"
}

# Reads lines "case tool wall cpu rss" and calls table() once every run is
# in: mw, mc and mr hold the medians keyed by "case tool", order[1..n] those
# keys as first seen. Each report appends its own table().
MEDIANS_AWK='
  function median(arr, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (arr[j] < arr[i]) { t = arr[i]; arr[i] = arr[j]; arr[j] = t }
    return n % 2 ? arr[(n + 1) / 2] : (arr[n / 2] + arr[n / 2 + 1]) / 2
  }
  { key = $1 " " $2; k = ++cnt[key]; if (!(key in seen)) { order[++n] = key; seen[key] = 1 }
    W[key, k] = $3; C[key, k] = $4; R[key, k] = $5 }
  END {
    for (t = 1; t <= n; t++) {
      key = order[t]
      for (i = 1; i <= cnt[key]; i++) { w[i] = W[key, i]; c[i] = C[key, i]; r[i] = R[key, i] }
      mw[key] = median(w, cnt[key]); mc[key] = median(c, cnt[key]); mr[key] = median(r, cnt[key])
    }
    table()
  }
'

deep_chains() {
  local results=$WORK/deep-results
  : >"$results"
  for depth in $DEPTHS; do
    local archive=$WORK/deep-$depth.tar
    python3 - "$archive" "$depth" <<'EOF'
import io, sys, tarfile
path, depth = sys.argv[1], int(sys.argv[2])
data = b"at the bottom\n"
with tarfile.open(path, "w", format=tarfile.PAX_FORMAT) as tar:
    info = tarfile.TarInfo("a/" * depth + "deep.txt")
    info.size = len(data)
    tar.addfile(info, io.BytesIO(data))
EOF
    for round in $(seq "$REPEAT"); do
      for tool in ZipExtractor bsdtar; do
        local out=$WORK/deep-out
        rm -rf "$out"; mkdir -p "$out"
        local cmd
        case "$tool" in
          ZipExtractor) cmd=("$EXTRACT_BENCH" "$archive" "$out") ;;
          bsdtar) cmd=(bsdtar -xf "$archive" -C "$out") ;;
        esac
        local figures
        figures=$(timed "${cmd[@]}")
        [ "$(find "$out" -type f -name deep.txt | wc -l)" -eq 1 ] || { echo "$tool/deep-$depth: no file at the bottom" >&2; exit 1; }
        echo "$depth $tool $figures" >>"$results"
      done
    done
    echo "depth $depth done" >&2
  done
  echo
  echo "One entry nested DEPTH folders deep (tar); $REPEAT runs per tool, medians."
  echo
  awk "$MEDIANS_AWK"'
    function table(   t, key, p, base, ratio) {
      print "| depth | tool | wall s | CPU s | peak RSS MiB | wall / bsdtar |"
      print "|---|---|---|---|---|---|"
      for (t = 1; t <= n; t++) {
        key = order[t]; split(key, p, " ")
        base = mw[p[1] " bsdtar"]
        # /usr/bin/time counts in hundredths: below that there is no ratio.
        ratio = base > 0 ? sprintf("%.1f", mw[key] / base) : "-"
        printf "| %s | %s | %.2f | %.2f | %.0f | %s |\n", p[1], p[2], mw[key], mc[key], mr[key] / 1024, ratio
      }
    }' "$results"
}

if [[ " $CASES " != *" zip "* ]]; then
  deep_chains
  exit 0
fi

echo "building the source tree" >&2
mkdir -p "$SRC/data"
# Base64 text: compressible, so the deflated variant really inflates.
head -c $((720 * 1024 * 1024)) /dev/urandom | base64 -w 76 >"$SRC/game.pak"
head -c $((48 * 1024 * 1024)) /dev/urandom | base64 -w 76 >"$WORK/stream.txt"
for d in $(seq -w 0 19); do
  mkdir -p "$SRC/data/pack$d"
  dd if="$WORK/stream.txt" bs=32768 skip=$((10#$d * 100)) count=100 status=none |
    split -b 32768 -d -a 3 --additional-suffix=.dat - "$SRC/data/pack$d/item"
done
rm "$WORK/stream.txt"
FILES=$(find "$SRC" -type f | wc -l)
BYTES=$(du -sb "$SRC" | cut -f1)
BIG_SHA=$(sha256sum "$SRC/game.pak" | cut -d' ' -f1)

echo "zipping (stored, deflated)" >&2
(cd "$SRC" && zip -q -0 -r "$WORK/stored.zip" .)
(cd "$SRC" && zip -q -6 -r "$WORK/deflated.zip" .)
rm -rf "$SRC"

run_one() { # variant tool
  local variant=$1 tool=$2 archive=$WORK/$1.zip out=$WORK/out
  rm -rf "$out"; mkdir -p "$out"; sync
  local cmd
  case "$tool" in
    ZipExtractor) cmd=("$EXTRACT_BENCH" "$archive" "$out") ;;
    bsdtar) cmd=(bsdtar -xf "$archive" -C "$out") ;;
    unzip) cmd=(unzip -q -o "$archive" -d "$out") ;;
  esac
  local figures; figures=$(timed "${cmd[@]}")
  local got; got=$(find "$out" -type f | wc -l)
  [ "$got" -eq "$FILES" ] || { echo "$tool/$variant: $got files, expected $FILES" >&2; exit 1; }
  [ "$(sha256sum "$out/game.pak" | cut -d' ' -f1)" = "$BIG_SHA" ] || { echo "$tool/$variant: wrong content" >&2; exit 1; }
  echo "$variant $tool $figures" >>"$RESULTS"
}

tools=(ZipExtractor bsdtar unzip)
for variant in stored deflated; do
  for round in $(seq "$REPEAT"); do
    # Rotate the order so no tool always runs on the warmest cache.
    for i in 0 1 2; do
      run_one "$variant" "${tools[$(((i + round) % 3))]}"
    done
    echo "$variant round $round done" >&2
  done
done

echo
echo "Archive: $FILES files, $((BYTES / 1048576)) MiB unpacked; stored.zip $(($(stat -c %s "$WORK/stored.zip") / 1048576)) MiB, deflated.zip $(($(stat -c %s "$WORK/deflated.zip") / 1048576)) MiB; $REPEAT runs per tool, medians."
echo
awk -v bytes="$BYTES" "$MEDIANS_AWK"'
  function table(   t, key, p) {
    print "| archive | tool | wall s | MiB/s | CPU s | peak RSS MiB | wall / bsdtar |"
    print "|---|---|---|---|---|---|---|"
    for (t = 1; t <= n; t++) {
      key = order[t]; split(key, p, " ")
      printf "| %s | %s | %.2f | %.0f | %.2f | %.0f | %.2f |\n", p[1], p[2], mw[key],
             bytes / 1048576 / mw[key], mc[key], mr[key] / 1024, mw[key] / mw[p[1] " bsdtar"]
    }
  }' "$RESULTS"

if [[ " $CASES " == *" deep "* ]]; then
  deep_chains
fi
