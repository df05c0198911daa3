#!/usr/bin/env bash
# Builds what is missing, then measures the tool under Wine in a private prefix and on a private
# virtual display, and prints the figures. Options go to bench.py (bench/run.sh --help).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/setup.sh" >/dev/null

# Only what the benchmark runs: the tool's folder, the window reader and the bench programs.
"$top/scripts/build.sh" --target vexlo vexlo_peek vexlo_bench >/dev/null

# A prefix of its own means a Wine server of its own: the benchmark's windows and processes are
# never mixed with those of tests running at the same time.
export VEXLO_WINEPREFIX="${VEXLO_WINEPREFIX:-/tmp/vexlo-bench-wine}"
source "$top/scripts/env.sh"
vexlo_wine_session

export LC_ALL=en_US.UTF-8
/usr/bin/python3 "$top/bench/bench.py" "$@"
