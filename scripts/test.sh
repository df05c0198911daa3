#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests under Wine on private virtual displays.
#   scripts/test.sh                  every entry (what CI runs)
#   scripts/test.sh WORD...          only these, while working: an entry's name or the start of it
#                                    (joblist, e2e_en_closing, transcode_run_tests_en), or a group
#                                    (unit, transcode, e2e, package); -V and other options may follow
#   scripts/test.sh -R REGEX ...     ctest's own arguments, as they are
# Entries run side by side (ctest -j), each in a test session of its own: a Wine prefix with its
# own Wine server and display (scripts/env.sh, vexlo_test_sessions). VEXLO_TEST_JOBS sets how many
# run at once. The default follows the machine's cores, with at least 4 (two cores stay busy only
# with more entries than cores, as every entry also waits for windows, Wine's start-ups and
# FFmpeg's) and at most 8 (more ran no faster on 15 cores: the longest entries set the time, and
# each session is a 700-MB copy of the Wine prefix).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Words before the first option name entries or groups; they become ctest's -R or -L.
groups=(unit transcode e2e package)
names=()
labels=()
while [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; do
  if [[ " ${groups[*]} " == *" $1 "* ]]; then labels+=("$1"); else names+=("$1"); fi
  shift
done
selection=()
if [ ${#names[@]} -gt 0 ] && [ ${#labels[@]} -gt 0 ]; then
  echo "test: name entries or groups, not both (groups: ${groups[*]})" >&2
  exit 2
elif [ ${#names[@]} -gt 0 ]; then
  selection=(-R "^($(IFS='|'; echo "${names[*]}"))")
elif [ ${#labels[@]} -gt 0 ]; then
  selection=(-L "^($(IFS='|'; echo "${labels[*]}"))$")
fi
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
cores="$(nproc)"
jobs="${VEXLO_TEST_JOBS:-$((cores < 4 ? 4 : cores > 8 ? 8 : cores))}"
vexlo_test_sessions "$jobs" "$top/build/test-sessions"
# Fewer where the disk could not hold them all.
jobs=${#VEXLO_SESSION_PREFIXES[@]}
# vexlo_test_sessions stops the sessions when this script exits: the build too, until it is over.
trap 'stop_ffmpeg_build; vexlo_stop_test_sessions' EXIT
if ! wait "$ffmpeg_build"; then
  echo "test: FFmpeg's build failed (above)" >&2
  exit 1
fi
trap vexlo_stop_test_sessions EXIT

"$top/scripts/build.sh"
cd "$top/build"
ctest --output-on-failure -j "$jobs" ${selection[@]+"${selection[@]}"} "$@"
