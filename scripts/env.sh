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
  vexlo_wine_fonts
}

# Stand-ins for fonts every Windows has. Subtitles whose font is neither attached nor installed
# are drawn by libass in the font DirectWrite falls back to: libass lays the character out in
# "Arial" and takes the font the layout draws it with; Windows draws Latin in Arial and passes Han
# to its own fallback font (Microsoft YaHei). Wine's DirectWrite differs: its fonts are only the
# machine's (here DejaVu and WenQuanYi: no Arial), a layout in a family it lacks fails to draw at
# all (E_FAIL), and its fallback for Han names "Noto Sans CJK SC", which this machine lacks too.
# So "Arial" is made DejaVu Sans, the font GDI already falls back to for every missing face (the
# window's text is unchanged), and "Noto Sans CJK SC" WenQuanYi Micro Hei: the same calls then
# give Latin in the Arial stand-in and Han in a font that has it, as on Windows. The tool depends
# on none of this; it only stands in for Windows' fonts.
vexlo_wine_fonts() {
  local key='HKCU\Software\Wine\Fonts\Replacements'
  grep -q '^"Arial"="DejaVu Sans"' "$WINEPREFIX/user.reg" 2>/dev/null &&
    grep -q '^"Noto Sans CJK SC"="WenQuanYi Micro Hei"' "$WINEPREFIX/user.reg" 2>/dev/null && return
  wine reg add "$key" /v Arial /d 'DejaVu Sans' /f >/dev/null 2>&1
  wine reg add "$key" /v 'Noto Sans CJK SC' /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
}

# Starts a virtual X display on a free number and exports DISPLAY; the caller stops it with
# vexlo_stop_xvfb (the test and run scripts do so in their exit trap). Xvfb picks the number itself
# and writes it once it takes clients (-displayfd): two displays starting at the same moment (the
# test sessions, run.sh beside the suite) cannot pick the same one, and nothing polls for a socket.
vexlo_start_xvfb() {
  local fifo n=""
  fifo="$(mktemp -u "${TMPDIR:-/tmp}/vexlo-xvfb.XXXXXXXX")"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  VEXLO_XVFB_PID=$!
  # An Xvfb that fails closes the pipe without a number: the read ends at once.
  read -r -t 60 n <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$n" ]; then
    echo "env: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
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

# Keeps the prefix's Wine server up between programs. One already running for the prefix (a
# session of one's own left open, a run stopped half-way) serves as well: wineserver -p then ends
# with exit code 2, which would otherwise stop a calling script under set -e without a word.
vexlo_keep_wineserver() {
  wineserver -p 2>/dev/null || [ $? -eq 2 ]
}

# Everything the tests and benchmarks run in: the prefix, a private virtual display, a Wine server
# kept up between programs (each start would otherwise pay for a new one) and unmanaged windows.
# The Wine server of this prefix and the display stop when the calling script exits.
vexlo_wine_session() {
  vexlo_wine_ready
  trap 'wineserver -k 2>/dev/null || true; vexlo_stop_xvfb' EXIT
  vexlo_start_xvfb
  vexlo_keep_wineserver
  vexlo_wine_managed no
}

# Whether the disk of DIR holds one more copy of the Wine prefix and 2 GB for the entries' own
# files besides: a full disk in the middle of a copy or an encode fails the suite for no fault of
# the tool's (a CI run once ended so after 40 s).
vexlo_disk_holds_a_copy() {
  local free_kb
  : "${VEXLO_PREFIX_KB:=$(du -sk "$WINEPREFIX" | cut -f1)}"
  free_kb="$(df -Pk "$1" | awk 'NR == 2 { print $4 }')"
  [ "$free_kb" -ge $((VEXLO_PREFIX_KB + 2 * 1024 * 1024)) ]
}

# The test sessions that the entries of `ctest -j` take (scripts/test.sh): COUNT of them, or as many
# as the disk holds (VEXLO_SESSION_PREFIXES lists those made), each a Wine prefix
# with its own Wine server and a virtual display of its own, so that entries running side by side
# never see each other's windows, focus, processes (the end-to-end tests end every ffmpeg.exe of
# their prefix and check that none is left) or temporary files. Session s0 is the project's prefix;
# the others are copies of it under DIR, made once (a few seconds each) and kept for later runs.
# Writes DIR/<id>.env for tests/support/session.sh, which gives each entry a free one, and exports
# VEXLO_TEST_SESSIONS for it; stops the servers and displays when the calling script exits.
vexlo_test_sessions() {
  local count=$1 dir i id prefix
  dir="$(mkdir -p "$2" && cd "$2" && pwd)"
  # Sessions of an earlier run with more of them have no server or display any more.
  rm -f "$dir"/s*.env
  VEXLO_SESSION_PREFIXES=()
  VEXLO_SESSION_XVFBS=()
  trap vexlo_stop_test_sessions EXIT
  for ((i = 0; i < count; i++)); do
    id="s$i"
    prefix="$WINEPREFIX"
    if [ "$i" -gt 0 ]; then
      prefix="$dir/wine-$id"
      if [ ! -f "$prefix/system.reg" ]; then
        if ! vexlo_disk_holds_a_copy "$dir"; then
          echo "env: the disk holds $i test sessions, not $count: $i entries run at once" \
            "($(df -Ph "$dir" | awk 'NR == 2 { print $4 }') free, each session about" \
            "$((VEXLO_PREFIX_KB / 1024)) MB)" >&2
          break
        fi
        # Copied whole under another name first: an interrupted copy is never taken for a prefix.
        rm -rf "$prefix" "$prefix.part"
        cp -a "$WINEPREFIX" "$prefix.part"
        mv "$prefix.part" "$prefix"
      fi
    fi
    vexlo_start_xvfb
    VEXLO_SESSION_XVFBS+=("$VEXLO_XVFB_PID")
    VEXLO_SESSION_PREFIXES+=("$prefix")
    WINEPREFIX="$prefix" vexlo_keep_wineserver
    WINEPREFIX="$prefix" vexlo_wine_managed no
    WINEPREFIX="$prefix" vexlo_wine_fonts
    # VEXLO_WINEPREFIX too: scripts/run.sh, run by a test, takes its prefix from it.
    printf 'export WINEPREFIX=%q VEXLO_WINEPREFIX=%q DISPLAY=%q\n' "$prefix" "$prefix" \
      "$DISPLAY" >"$dir/$id.env"
  done
  unset DISPLAY
  export VEXLO_TEST_SESSIONS=1
}

vexlo_stop_test_sessions() {
  local prefix pid
  for prefix in "${VEXLO_SESSION_PREFIXES[@]}"; do
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
  for pid in "${VEXLO_SESSION_XVFBS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
