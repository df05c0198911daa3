#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine on private virtual displays.
# Entries run side by side (ctest -j), each in a test session of its own: a Wine prefix with its
# own Wine server and display (scripts/env.sh, vexlo_test_sessions). VEXLO_TEST_JOBS sets how many
# run at once (default 4: two cores stay busy only with more entries than cores, as every entry
# also waits for windows, Wine's start-ups and FFmpeg's). Arguments go to ctest (-R NAME, -V).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh" --without-ffmpeg
source "$top/scripts/env.sh"

# FFmpeg's first build on a machine takes minutes and leaves a core idle in its serial steps (the
# libraries' configure scripts, FFmpeg's configure, the last link); the programs, the Wine prefix
# and the test sessions need no ffmpeg.exe and are made meanwhile. With FFmpeg cached this costs
# nothing. The build runs in a process group of its own, so that a failure here, or Ctrl+C, ends
# all of it.
setsid "$top/scripts/ffmpeg/build.sh" &
ffmpeg_build=$!
stop_ffmpeg_build() { kill -- -"$ffmpeg_build" 2>/dev/null || true; }
trap stop_ffmpeg_build EXIT
trap 'exit 130' INT TERM
"$top/scripts/build.sh" --programs
vexlo_wine_ready
jobs="${VEXLO_TEST_JOBS:-4}"
vexlo_test_sessions "$jobs" "$top/build/test-sessions"
# vexlo_test_sessions stops the sessions when this script exits: the build too, until it is over.
trap 'stop_ffmpeg_build; vexlo_stop_test_sessions' EXIT
if ! wait "$ffmpeg_build"; then
  echo "test: FFmpeg's build failed (above)" >&2
  exit 1
fi
trap vexlo_stop_test_sessions EXIT

"$top/scripts/build.sh"
cd "$top/build"
ctest --output-on-failure -j "$jobs" "$@"
