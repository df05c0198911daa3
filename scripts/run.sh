#!/usr/bin/env bash
# Installs what is missing, builds, and shows the tool at work.
#   scripts/run.sh             without a display: makes two sample clips in build/demo/, drops them
#                              on the tool's window on a virtual display, transcodes them, lists
#                              the MP4 files written and saves screenshots in build/run-shots/.
#                              With a display: starts the tool there.
#   scripts/run.sh FILE...     the same with these files; with a display the tool starts there
#                              with the files in its list, and the rest is up to the user.
#   scripts/run.sh --time-limit SECONDS [FILE...]   waits that long for the rows at most.
#   LC_ALL=zh_CN.UTF-8 scripts/run.sh ...           the Chinese interface.
# Exits non-zero, saying why, when a step fails.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh"
# The driver's window reader (driver/vexlo_peek.cpp) drives the tool here too; the samples are
# encoded through the paced FFmpeg (scripts/demo.py).
"$top/scripts/build.sh" --target vexlo vexlo_peek paced_ffmpeg
source "$top/scripts/env.sh"
vexlo_wine_ready
export LC_ALL="${LC_ALL:-en_US.UTF-8}"

files=0
value=0
for arg in "$@"; do
  if [ "$value" -eq 1 ]; then value=0; continue; fi
  case $arg in --time-limit) value=1 ;; --*) ;; *) files=1 ;; esac
done
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  vexlo_wine_managed yes
  if [ "$files" -eq 0 ]; then
    echo "run: starting dist/vexlo.exe on $DISPLAY (close its window to end)"
    exec wine "$top/dist/vexlo.exe"
  fi
  echo "run: starting dist/vexlo.exe on $DISPLAY with your files"
  exec /usr/bin/python3 "$top/scripts/demo.py" --leave-open "$@"
fi

trap vexlo_stop_xvfb EXIT
vexlo_start_xvfb 1024x768x24
# No window manager on the virtual display: unmanaged windows spare Wine's wait for one.
vexlo_wine_managed no
echo "run: no display; the tool runs on the virtual display $DISPLAY"
/usr/bin/python3 "$top/scripts/demo.py" "$@"
