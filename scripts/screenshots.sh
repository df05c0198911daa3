#!/usr/bin/env bash
# Makes the README's screenshots from the real window, in English and in Chinese:
# docs/window-en.png and docs/window-zh.png. Three short clips are dropped on it and the first
# is transcoded, so one row is finished (yellow).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" --target docs_window
source "$top/scripts/env.sh"
vexlo_wine_ready
trap 'vexlo_stop_xvfb' EXIT
vexlo_start_xvfb 1024x768x24
mkdir -p "$top/docs"
for lang in en zh; do
  case $lang in en) lc=en_US.UTF-8 ;; zh) lc=zh_CN.UTF-8 ;; esac
  out="$(mktemp)"
  # Wine's own desktop draws window frames (a bare X server has no window manager).
  LC_ALL=$lc wine explorer /desktop=vexlo,760x460 "$top/build/bin/docs_window.exe" >"$out" 2>&1 &
  shown=$!
  for _ in $(seq 600); do grep -q ready "$out" && break; sleep 0.2; done
  grep -q ready "$out" || { echo "screenshots: the window did not get ready ($lang)"; cat "$out"; exit 1; }
  sleep 1
  import -window root -crop 760x460+0+0 +repage "$top/docs/window-$lang.png"
  echo "screenshots: docs/window-$lang.png"
  # The program closes its window after five seconds; Wine's desktop window outlives it, and
  # this prefix is the project's own.
  sleep 5
  wineserver -k 2>/dev/null || true
  wait "$shown" 2>/dev/null || true
  rm -f "$out"
done
