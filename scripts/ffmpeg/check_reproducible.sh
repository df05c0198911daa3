#!/usr/bin/env bash
# Checks that the source zip handed out with the tool builds the same ffmpeg.exe, byte for byte,
# somewhere else: unpacks it into an empty folder outside the checkout, builds there with an empty
# cache, no network (when the machine lets it cut one off) and a bare environment, and compares
# the SHA-256 with the one recorded in the zip and with the ffmpeg.exe of this checkout.
# Not part of scripts/test.sh: it builds FFmpeg from nothing (about ten minutes on two cores).
#
# Usage: scripts/ffmpeg/check_reproducible.sh [SOURCE_ZIP]
#   SOURCE_ZIP defaults to a zip made now from build/ (cmake --build build --target package).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
zip="${1:-}"
tmp="$(mktemp -d /tmp/vexlo-repro.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT

if [ -z "$zip" ]; then
  cmake --build "$top/build" --target package >/dev/null
  zip="$(ls "$top"/build/vexlo-*-win64-ffmpeg-source.zip | head -n1)"
fi
echo "repro: unpacking $zip into $tmp"
(cd "$tmp" && python3 -m zipfile -e "$zip" unpacked)
src="$(dirname "$(find "$tmp/unpacked" -name build.sh | head -n1)")"
[ -f "$src/build.sh" ] || { echo "repro: no build.sh in the zip" >&2; exit 1; }

# No network where the machine allows a namespace without one (root, or unprivileged user
# namespaces); otherwise the build runs as it is, which fetches nothing either.
offline=()
if unshare -n true 2>/dev/null; then offline=(unshare -n)
elif unshare -rn true 2>/dev/null; then offline=(unshare -rn)
fi
echo "repro: building in $src with an empty cache${offline:+, without network}"
start=$SECONDS
env -i PATH=/usr/bin:/bin HOME="$tmp/home" VEXLO_CACHE="$tmp/cache" \
  "${offline[@]}" bash "$src/build.sh" "$tmp/out" 2>&1 | tee "$tmp/build.log"
took=$((SECONDS - start))

built="$(sha256sum "$tmp/out/ffmpeg.exe" | cut -d' ' -f1)"
recorded="$(grep -v '^#' "$src/ffmpeg.exe.sha256" | awk 'NF {print $1; exit}')"
echo "repro: built in $took s"
echo "repro: SHA-256 of the zip's build:   $built"
echo "repro: recorded in the zip:          $recorded"
status=0
[ "$built" = "$recorded" ] || { echo "repro: DIFFERENT from the recorded SHA-256" >&2; status=1; }
if [ -f "$top/third_party/ffmpeg/ffmpeg.exe" ]; then
  here_sum="$(sha256sum "$top/third_party/ffmpeg/ffmpeg.exe" | cut -d' ' -f1)"
  echo "repro: this checkout's ffmpeg.exe:   $here_sum"
  [ "$built" = "$here_sum" ] || { echo "repro: DIFFERENT from this checkout's ffmpeg.exe" >&2; status=1; }
fi
[ $status -ne 0 ] || echo "repro: the same bytes"
exit $status
