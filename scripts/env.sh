# Sourced by the other scripts: the project's private Wine prefix and the X display helpers.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# VEXLO_WINEPREFIX lets a second run (a benchmark beside the tests) keep its own Wine server.
export WINEPREFIX="${VEXLO_WINEPREFIX:-$top/.wine}"
export WINEDEBUG=-all
export WINEARCH=win64

# Creates the prefix on first use (a few seconds); later calls return at once.
vexlo_wine_ready() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "env: creating the Wine prefix $WINEPREFIX"
    DISPLAY= wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
}

# Starts a virtual X display on a free number and exports DISPLAY; the caller stops it with
# vexlo_stop_xvfb (the test and run scripts do so in their exit trap).
vexlo_start_xvfb() {
  local n=91
  while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "${1:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
  VEXLO_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${n}" ] && return 0
    sleep 0.1
  done
  echo "env: Xvfb did not start" >&2
  return 1
}

vexlo_stop_xvfb() {
  [ -n "${VEXLO_XVFB_PID:-}" ] && kill "$VEXLO_XVFB_PID" 2>/dev/null || true
}

# Whether Wine hands its windows to the X window manager. On a bare virtual display there is no
# window manager, and Wine then waits two seconds for one at every hidden or destroyed window;
# the tests run unmanaged. On a user's desktop the tool's window is managed (framed, movable).
vexlo_wine_managed() {
  local key='HKCU\Software\Wine\X11 Driver'
  if [ "$1" = yes ]; then
    wine reg delete "$key" /v Managed /f >/dev/null 2>&1 || true
  else
    wine reg add "$key" /v Managed /d N /f >/dev/null 2>&1
  fi
}

# Everything the tests and benchmarks run in: the prefix, a private virtual display, a Wine server
# kept up between programs (each start would otherwise pay for a new one) and unmanaged windows.
# The Wine server of this prefix and the display stop when the calling script exits.
vexlo_wine_session() {
  vexlo_wine_ready
  trap 'wineserver -k 2>/dev/null || true; vexlo_stop_xvfb' EXIT
  vexlo_start_xvfb
  wineserver -p
  vexlo_wine_managed no
}
