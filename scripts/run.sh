#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool in a real window: on $DISPLAY when there
# is one, otherwise on a virtual display, where it saves a screenshot and then closes the tool.
#   LC_ALL=zh_CN.UTF-8 scripts/run.sh   starts it with the Chinese interface.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" --target dist
source "$top/scripts/env.sh"
vexlo_wine_ready
export LC_ALL="${LC_ALL:-en_US.UTF-8}"

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  vexlo_wine_managed yes
  echo "run: starting dist/vexlo.exe on $DISPLAY (close its window to end)"
  exec wine "$top/dist/vexlo.exe"
fi

trap vexlo_stop_xvfb EXIT
vexlo_start_xvfb 1024x768x24
echo "run: no display; starting dist/vexlo.exe on the virtual display $DISPLAY"
wine "$top/dist/vexlo.exe" &
pid=$!
win=""
for _ in $(seq 100); do
  win="$(xdotool search --name 'V2\.0\.0\.2' 2>/dev/null | head -n 1 || true)"
  [ -n "$win" ] && break
  sleep 0.2
done
if [ -z "$win" ]; then
  echo "run: the window did not appear" >&2
  exit 1
fi
sleep 1
shot="$top/build/screenshot.png"
import -window root "$shot"
echo "run: the window is open; screenshot saved to $shot"
# Nobody can use a window on a virtual display: close it as the Escape key would.
xdotool key --window "$win" Escape 2>/dev/null || true
wait "$pid" || true
