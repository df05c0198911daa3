#!/usr/bin/env bash
# Makes the pictures (docs/sources.md) of what the tool does to interlaced and standard-definition sources,
# each a frame before and after: docs/interlaced-before-after.png (a crop of a 1080i camcorder
# clip's 1080p output, enlarged twice, where the comb teeth show) and
# docs/sd-colours-before-after.png (SD colour bars). "After" is the tool itself at work
# (scripts/run.sh on the sample clips, at its default options); "before" is the command line the
# tool ran for every source until it learnt about fields and BT.601, written out below. Frames are
# shown as a player shows them: by the file's colour tag, an untagged SD file as BT.601, an untagged
# HD file as BT.709. The clips and outputs stay in build/before-after/.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$top/build/before-after"
rm -rf "$work"
mkdir -p "$work"
"$top/scripts/setup.sh" >/dev/null
"$top/scripts/build.sh" --target vexlo vexlo_peek >/dev/null
source "$top/scripts/env.sh"
vexlo_wine_ready
cd "$work"

ff() { wine "$top/dist/ffmpeg.exe" -hide_banner -nostats -loglevel error -y "$@" </dev/null; }

echo "before-after: making the clips"
# A camcorder's 1080i: FFmpeg's test picture sliding left 8 pixels a field, woven into frames by
# the interlace filter, coded as interlaced H.264, top field first, in MPEG-TS.
ff -f lavfi -i "testsrc=size=2560x1080:rate=50:duration=2,crop=1920:1080:x='t*400':y=0" \
  -vf interlace -c:v libx264 -flags +ilme+ildct -x264opts tff=1 -b:v 8M -f mpegts camcorder-1080i.ts
# SD colour bars without colour tags, as DV files, many DVDs and capture cards have them.
ff -f lavfi -i smptebars=size=720x576:rate=25:duration=1 -vf setparams=colorspace=unknown \
  -c:v mpeg2video -b:v 8M -f mpegts bars-576.ts

echo "before-after: the command line of before"
for clip in camcorder-1080i bars-576; do
  ff -i "$clip.ts" -vcodec libx264 -s 1920x1080 -r 25.00 -g 25 -pix_fmt yuv420p -b:v 4000k \
    -x264opts bframes=0 -acodec aac -b:a 128k -ac 2 -ar 48000 -f mp4 "before_$clip.mp4"
done

echo "before-after: the tool"
"$top/scripts/run.sh" "$work/camcorder-1080i.ts" "$work/bars-576.ts"

# One frame, one second in, read with the matrix a player uses, as RGB.
read_as() { echo "scale=in_color_matrix=$1:in_range=tv,format=rgb24"; }
crop="crop=400:300:1480:360,scale=iw*2:ih*2:flags=neighbor"
ff -ss 1 -i before_camcorder-1080i.mp4 -ss 1 -i play_camcorder-1080i.mp4 -filter_complex \
  "[0:v]$(read_as bt709),$crop,pad=iw+16:ih:0:0:white[a];[1:v]$(read_as bt709),$crop[b];[a][b]hstack" \
  -frames:v 1 -update 1 "$top/docs/interlaced-before-after.png"
panel="scale=400:320:flags=bicubic"
ff -i bars-576.ts -i before_bars-576.mp4 -i play_bars-576.mp4 -filter_complex \
  "[0:v]$(read_as bt601),$panel,pad=iw+16:ih:0:0:white[s];[1:v]$(read_as bt709),$panel,pad=iw+16:ih:0:0:white[b];[2:v]$(read_as bt709),$panel[a];[s][b][a]hstack=3" \
  -frames:v 1 -update 1 "$top/docs/sd-colours-before-after.png"
echo "before-after: docs/interlaced-before-after.png, docs/sd-colours-before-after.png"
