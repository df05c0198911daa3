#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent: a second run only checks and returns quickly.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
          wine wine64 xvfb xdotool imagemagick fonts-wqy-microhei locales
          cmake make googletest ca-certificates python3 python3-xlib
          # building ffmpeg.exe from Debian's sources (scripts/ffmpeg/build.sh)
          dpkg-dev xz-utils nasm meson ninja-build pkg-config autoconf automake libtool
          # an MP3 for the tests: the FFmpeg we build has no MP3 encoder
          lame)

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

# The real FFmpeg for Windows, built from its pinned sources once per machine (minutes the first
# time; later runs and other checkouts take it from the cache in seconds).
"$top/scripts/ffmpeg/build.sh"

echo "setup: ok"
