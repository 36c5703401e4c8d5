#!/usr/bin/env bash
# Runs a command with an unlocked gnome-keyring (Secret Service) on the
# current D-Bus session and an Xvfb display. Both are stopped afterwards.
set -uo pipefail
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
keyring_home=$(mktemp -d)
# The keyring keeps its files under HOME; give it a throw-away one.
printf 'orvane-test' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
# Wait until the Secret Service name is on the bus (at most 5 s).
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
    | grep -q 'boolean true' && break
  sleep 0.1
done
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
start_xvfb 90 120 1920x1080x24
"$@"
rc=$?
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
kill "$keyring_pid" 2>/dev/null
rm -rf "$keyring_home"
exit $rc
