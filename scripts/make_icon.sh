#!/usr/bin/env bash
# Draws the application icon (a film frame with a play mark) in the six sizes the tool ships,
# 32 bits per pixel, into app/res/vexlo.ico. Run by hand when the picture changes.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 512x512 xc:none \
  -fill '#1f6fd1' -draw 'roundrectangle 24,24 488,488 96,96' \
  -fill '#ffffff' -draw 'rectangle 72,88 440,112' -draw 'rectangle 72,400 440,424' \
  -fill '#1f6fd1' -draw 'rectangle 120,88 144,112' -draw 'rectangle 224,88 248,112' \
                  -draw 'rectangle 328,88 352,112' -draw 'rectangle 120,400 144,424' \
                  -draw 'rectangle 224,400 248,424' -draw 'rectangle 328,400 352,424' \
  -fill '#ffd400' -draw 'polygon 196,160 196,352 356,256' \
  "$tmp/base.png"
files=()
for s in 128 96 64 48 32 16; do
  convert "$tmp/base.png" -resize "${s}x${s}" -define png:color-type=6 "PNG32:$tmp/$s.png"
  files+=("$tmp/$s.png")
done
# Sizes below 256 are stored as 32-bit bitmaps with alpha, which every Windows version reads.
convert "${files[@]}" -define icon:format=bmp "$top/app/res/vexlo.ico"
identify "$top/app/res/vexlo.ico"
