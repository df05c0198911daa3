#!/usr/bin/env bash
# Makes the README's screenshots from the real window: docs/window-en.png and docs/window-zh.png
# (three short clips dropped, the first transcoded, so one row is finished and yellow) and
# docs/window-en-run.png (all three transcoded, taken while the second one's per-cent runs), and
# docs/tip-en.png and docs/tip-zh.png (a damaged file's row with its tip under the pointer).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" --target docs_window
source "$top/scripts/env.sh"
vexlo_wine_ready
trap 'vexlo_stop_xvfb' EXIT
vexlo_start_xvfb 1024x768x24
mkdir -p "$top/docs"
for picture in en zh en-run tip-en tip-zh; do
  case $picture in *zh) lc=zh_CN.UTF-8 ;; *) lc=en_US.UTF-8 ;; esac
  case $picture in *-run) mode=running ;; tip-*) mode=tip ;; *) mode= ;; esac
  out="$(mktemp)"
  # Wine's own desktop draws window frames (a bare X server has no window manager).
  LC_ALL=$lc wine explorer /desktop=vexlo,760x460 "$top/build/bin/docs_window.exe" $mode >"$out" 2>&1 &
  shown=$!
  for _ in $(seq 600); do grep -q ready "$out" && break; sleep 0.2; done
  grep -q ready "$out" || { echo "screenshots: the window did not get ready ($picture)"; cat "$out"; exit 1; }
  sleep 1
  case $picture in tip-*) name=$picture ;; *) name=window-$picture ;; esac
  import -window root -crop 760x460+0+0 +repage "$top/docs/$name.png"
  echo "screenshots: docs/$name.png"
  # The program closes its window after five seconds; Wine's desktop window outlives it, and
  # this prefix is the project's own.
  sleep 5
  wineserver -k 2>/dev/null || true
  wait "$shown" 2>/dev/null || true
  rm -f "$out"
done
