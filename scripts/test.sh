#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine on a private virtual display.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
source "$top/scripts/env.sh"
vexlo_wine_session
cd "$top/build"
ctest --output-on-failure "$@"
