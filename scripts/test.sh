#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine on private virtual displays.
# Entries run side by side (ctest -j), each in a test session of its own: a Wine prefix with its
# own Wine server and display (scripts/env.sh, vexlo_test_sessions). VEXLO_TEST_JOBS sets how many
# run at once (default 4: most of an entry's time is spent waiting for Wine and FFmpeg, not on the
# processor). Arguments go to ctest (-R NAME, -V).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
source "$top/scripts/env.sh"
vexlo_wine_ready
jobs="${VEXLO_TEST_JOBS:-4}"
vexlo_test_sessions "$jobs" "$top/build/test-sessions"
cd "$top/build"
ctest --output-on-failure -j "$jobs" "$@"
