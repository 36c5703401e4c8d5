#!/usr/bin/env bash
# Runs one Windows test program under wine64 for CTest:
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
#
# Wine hands no QT_* variable to a Windows process unless it is spelt
# WINEQT_*, so each is passed on that way, and QtTest is told to write to
# stderr instead of the debugger output.
#
# Now and then a test program under Wine prints its whole QtTest report and
# then never exits. Such a process is ended once its report is complete (the
# "Totals:" and "Finished testing" lines) and has stayed quiet for a grace
# period; the exit code then follows the report. A program that hangs before
# its report is complete is left alone for CTest's time-out to catch, so a
# real hang still fails.
set -uo pipefail

program="$1"
shift
# Each test program gets a Wine prefix of its own, and so a registry of its
# own: settings live there on Windows, and tests running side by side must
# not see each other's. The copy is hard links to the prepared prefix except
# for the registry files, which Wine rewrites.
template="${ORVANE_WINEPREFIX:?set by the Windows build}"
scratch="$(mktemp -d)"
export WINEPREFIX="$scratch/prefix"
cp -al "$template" "$WINEPREFIX"
for reg in "$template"/*.reg; do
  cp --remove-destination "$reg" "$WINEPREFIX/"
done
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
while IFS='=' read -r name _; do
  case "$name" in
    QT_*) export "WINE$name=${!name}" ;;
  esac
done < <(env)
export WINEQT_FORCE_STDERR_LOGGING=1
# The Windows program finds the Qt and library DLLs beside the executables
# of the runnable folder.
# Each folder of the Unix list is on drive Z: for Wine.
if [ -n "${ORVANE_WINE_DLL_PATH:-}" ]; then
  winepath=
  IFS=':' read -ra dirs <<<"$ORVANE_WINE_DLL_PATH"
  for d in "${dirs[@]}"; do
    winepath="${winepath:+$winepath;}Z:${d//\//\\}"
  done
  export WINEPATH="$winepath"
fi

# The first Windows program in a prefix starts Wine's own services, which
# would inherit the test's output and hold it open long after the test has
# ended; they are started here first, with nothing of ours to hold.
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null

grace="${ORVANE_WINE_GRACE_SECONDS:-10}"
out="$scratch/output"
trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT

# Every message of the run is kept (QtTest stops printing them after 2,000
# by default), so the log of a slow or stuck run shows where it was.
wine "$program" -maxwarnings 0 "$@" > >(tee "$out") 2>&1 &
pid=$!

complete_since=
while kill -0 "$pid" 2>/dev/null; do
  sleep 1
  if grep -q '^Totals: ' "$out" && grep -q '^\*\*\*\*\*\*\*\*\* Finished testing of ' "$out"; then
    now=$(date +%s)
    [ -n "$complete_since" ] || complete_since=$now
    if [ $((now - complete_since)) -ge "$grace" ] && kill -0 "$pid" 2>/dev/null; then
      echo "wine-run: the report is complete but the process has not exited after ${grace} s; ending it" >&2
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      if grep -Eq '^Totals: [0-9]+ passed, 0 failed, ' "$out"; then
        exit 0
      fi
      exit 1
    fi
  fi
done
wait "$pid"
