#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine on a private virtual display.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
source "$top/scripts/env.sh"
vexlo_wine_ready
trap 'wineserver -k 2>/dev/null || true; vexlo_stop_xvfb' EXIT
vexlo_start_xvfb
wineserver -p
vexlo_wine_managed no
cd "$top/build"
ctest --output-on-failure "$@"
