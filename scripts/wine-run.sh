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
export WINEPREFIX="${ORVANE_WINEPREFIX:?set by the Windows build}"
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
if [ -n "${ORVANE_WINE_DLL_PATH:-}" ]; then
  export WINEPATH="$ORVANE_WINE_DLL_PATH"
fi

grace="${ORVANE_WINE_GRACE_SECONDS:-10}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

wine "$program" "$@" > >(tee "$out") 2>&1 &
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
