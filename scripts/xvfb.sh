# Sourced by the scripts that need an X display of their own.
#
# start_xvfb FIRST LAST SIZE: starts Xvfb on the first free display number
# from FIRST to LAST with one screen of SIZE (WxHxDEPTH). When it comes up,
# DISPLAY is exported and xvfb_pid holds its pid for the caller to stop;
# otherwise (or without Xvfb) xvfb_pid is left empty.
start_xvfb() {
  xvfb_pid=
  command -v Xvfb >/dev/null || return 0
  local n
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "$3" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 0.5
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; return 0; fi
    xvfb_pid=
  done
  return 0
}
