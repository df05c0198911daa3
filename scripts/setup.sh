#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent: a second run only checks and returns quickly. `setup.sh --without-ffmpeg` leaves out
# the last step, FFmpeg's build, for a caller that runs scripts/ffmpeg/build.sh itself
# (scripts/test.sh, beside the tool's build).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
          wine wine64 xvfb xdotool imagemagick fonts-wqy-microhei locales
          cmake make googletest ca-certificates python3 python3-xlib
          # an MP3 for the tests: the FFmpeg we build has no MP3 encoder
          lame)
# The tools that build ffmpeg.exe from the tarballs in scripts/ffmpeg/sources.
mapfile -t ffmpeg_tools < <(grep -v '^#' "$top/scripts/ffmpeg/toolchain")
packages+=("${ffmpeg_tools[@]}")

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive sudo_ apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine decides the display language and the ANSI code page from the locale, and silently
# falls back to English when the locale is not generated.
need_gen=0
for loc in en_US.UTF-8 zh_CN.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc/UTF-8/utf8}$"; then
    sudo_ sed -i "s/^# *\(${loc} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${loc} UTF-8" /etc/locale.gen || echo "${loc} UTF-8" | sudo_ tee -a /etc/locale.gen >/dev/null
    need_gen=1
  fi
done
[ "$need_gen" -eq 0 ] || sudo_ locale-gen >/dev/null

# Earlier versions of the FFmpeg build fetched their sources through a deb-src entry they wrote
# themselves; the sources are in the repository now, and that entry only made every apt-get update
# of the machine slower (or fail). Only a file with exactly what those versions wrote goes.
old_src=/etc/apt/sources.list.d/vexlo-src.sources
if [ -f "$old_src" ] && grep -qx 'Types: deb-src' "$old_src" &&
   grep -qx 'Suites: bookworm trixie' "$old_src" && [ "$(wc -l <"$old_src")" -eq 5 ]; then
  echo "setup: removing $old_src, written by an earlier FFmpeg build"
  sudo_ rm -f "$old_src"
fi

# The real FFmpeg for Windows, built offline from the tarballs in the repository once per machine
# (minutes the first time; later runs and other checkouts take it from the cache in seconds).
[ "${1:-}" = --without-ffmpeg ] || "$top/scripts/ffmpeg/build.sh"

echo "setup: ok"
