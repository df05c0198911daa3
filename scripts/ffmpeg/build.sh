#!/usr/bin/env bash
# Builds the ffmpeg.exe that ships beside the tool: FFmpeg for Windows x64, static, from the
# Debian source tarballs pinned in ./pins, with the mingw-w64 toolchain the tool is built with
# (the configure line and the libraries' builds are in ./recipe.sh).
#
# Usage: scripts/ffmpeg/build.sh [DEST]
#   Builds once per machine into a cache outside the working tree
#   (${VEXLO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexlo}), keyed by the pins and the recipe, then
#   fills DEST (default third_party/ffmpeg of the checkout). A second checkout, or CI's fresh
#   clone, reuses the cache; a changed pin or flag builds anew. Each step prints its elapsed time;
#   a failure names the step and shows the end of its log.
#
# DEST then holds what travels with the tool: ffmpeg.exe, FFmpeg-NOTICE.txt (every component's
# version, the configure line, the SHA-256 of each tarball and of ffmpeg.exe) and each component's
# licence, read from its own source tarball; and source/, the complete corresponding source: the
# pinned tarballs with this script, the recipe and the pins.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
dest="${1:-$top/third_party/ffmpeg}"
pins="$here/pins"
cache="${VEXLO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexlo}"
jobs="$(nproc)"
host=x86_64-w64-mingw32
source "$here/recipe.sh"

log() { printf '[ffmpeg build %4ds] %s\n' "$SECONDS" "$*"; }
die() { printf 'ffmpeg build: %s\n' "$*" >&2; exit 1; }

# Runs one named step with its output in a log of its own; a failure names the step.
step() {
  local name="$1"; shift
  local logfile="$work/logs/$name.log" t0=$SECONDS
  log "$name ..."
  if ! "$@" >"$logfile" 2>&1; then
    tail -n 40 "$logfile" >&2
    die "step '$name' failed after $((SECONDS - t0)) s (whole log: $logfile)"
  fi
  log "$name done in $((SECONDS - t0)) s"
}

# The pins, one array per column, in the file's order.
names=() packages=() versions=() tarballs=() sums=() licences=()
while read -r name package version tarball sum licence; do
  case "$name" in ''|\#*) continue ;; esac
  names+=("$name") packages+=("$package") versions+=("$version") tarballs+=("$tarball")
  sums+=("$sum") licences+=("$licence")
done <"$pins"
[ ${#names[@]} -eq 5 ] || die "expected five pins in $pins, found ${#names[@]}"
pin_of() { local i; for i in "${!names[@]}"; do [ "${names[$i]}" != "$1" ] || echo "$i"; done; }

key="$(cat "$pins" "$here/recipe.sh" | sha256sum | cut -c1-16)"
result="$cache/ffmpeg-$key"
sources="$cache/sources"
work="$cache/work-$key"

# --- sources -----------------------------------------------------------------------------------
# Debian's source packages need a deb-src entry. Debian 12 has none for Debian 13, so one is made
# from the archive this machine already uses (its URI is read from its own source list).
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/vexlo-src.sources uri
  local sudo_=(); [ "$(id -u)" -eq 0 ] || sudo_=(sudo)
  if [ ! -f "$list" ]; then
    uri="$(grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' |
           grep -v -- '-security' | head -n1 || true)"
    [ -n "$uri" ] || uri="$(grep -hE '^deb ' /etc/apt/sources.list 2>/dev/null |
           awk '{print $2}' | grep -v -- '-security' | head -n1 || true)"
    [ -n "$uri" ] || { echo "no Debian archive in /etc/apt to derive a deb-src entry from"; return 1; }
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm trixie\nComponents: main\nSigned-By: %s\n' \
      "$uri" /usr/share/keyrings/debian-archive-keyring.gpg | "${sudo_[@]}" tee "$list"
  fi
  "${sudo_[@]}" apt-get update -qq
}

fetch_sources() {
  local i updated=0
  mkdir -p "$sources"
  for i in "${!names[@]}"; do
    [ -f "$sources/${tarballs[$i]}" ] && continue
    [ $updated -eq 1 ] || { ensure_deb_src; updated=1; }
    (cd "$sources" && apt-get source --download-only --tar-only "${packages[$i]}=${versions[$i]}")
    [ -f "$sources/${tarballs[$i]}" ] || { echo "apt-get fetched no ${tarballs[$i]}"; return 1; }
  done
}

# A tarball that is not the pinned one stops everything before anything of it is read.
check_sources() {
  local i actual bad=0
  for i in "${!names[@]}"; do
    actual="$(sha256sum "$sources/${tarballs[$i]}" | cut -d' ' -f1)"
    if [ "$actual" != "${sums[$i]}" ]; then
      printf 'ffmpeg build: SHA-256 MISMATCH for %s\n  pinned:  %s\n  fetched: %s\n' \
        "${tarballs[$i]}" "${sums[$i]}" "$actual" >&2
      bad=1
    fi
  done
  [ $bad -eq 0 ] || die "a source tarball is not the pinned one; nothing was unpacked. Delete it
  from $sources to fetch it again, or pin the new one deliberately in $pins."
  log "check: every tarball matches its pinned SHA-256"
}

unpack() {
  local i
  mkdir -p "$work/src"
  for i in "${!names[@]}"; do
    mkdir -p "$work/src/${names[$i]}"
    tar -xf "$sources/${tarballs[$i]}" -C "$work/src/${names[$i]}" --strip-components=1
  done
}

# --- the build, once per key --------------------------------------------------------------------
build() {
  rm -rf "$work"
  mkdir -p "$work/logs" "$work/prefix"
  prefix="$work/prefix"
  log "building ffmpeg.exe ($key) in $work with $jobs jobs; this takes several minutes"
  step unpack unpack
  step zlib build_zlib
  step x264 build_x264
  step dav1d build_dav1d
  step zimg build_zimg
  step configure configure_ffmpeg
  step make make_ffmpeg
  mkdir -p "$work/out"
  cp "$work/src/ffmpeg/ffmpeg.exe" "$work/out/"
  rm -rf "$result"
  mv "$work/out" "$result"
  rm -rf "$work"
  log "ffmpeg.exe built in $SECONDS s: $(stat -c %s "$result/ffmpeg.exe") bytes, cached in $result"
}

# --- what travels with the tool ------------------------------------------------------------------
# A licence read straight from a pinned tarball, never from the build machine.
licence_text() {
  local i; i="$(pin_of "$1")"
  tar -xOf "$sources/${tarballs[$i]}" --wildcards --no-wildcards-match-slash "*/${licences[$i]}"
}

write_notice() {
  local exe_sum version i
  exe_sum="$(sha256sum "$dest/ffmpeg.exe" | cut -d' ' -f1)"
  version="$(tar -xOf "$sources/${tarballs[$(pin_of ffmpeg)]}" --wildcards \
             --no-wildcards-match-slash '*/VERSION')"
  cat <<EOF
About ffmpeg.exe in this folder
===============================

vexlo.exe starts ffmpeg.exe, beside it, as a separate program for every file it reads or
transcodes. ffmpeg.exe is FFmpeg (https://ffmpeg.org), not part of Vexlo. It was built for this
tool from Debian's source packages of FFmpeg and of the libraries linked into it, statically, for
64-bit Windows with the mingw-w64 cross compiler.

"ffmpeg.exe -version" prints: ffmpeg version $version
SHA-256 of ffmpeg.exe: $exe_sum

Components: Debian source package and version, the upstream tarball built, its SHA-256, and the
licence text beside this file.
EOF
  for i in "${!names[@]}"; do
    printf '  %-7s %s %s\n          %s\n          SHA-256 %s\n          licence: %s-LICENSE.txt\n' \
      "${names[$i]}" "${packages[$i]}" "${versions[$i]}" "${tarballs[$i]}" "${sums[$i]}" \
      "$(dist_name "${names[$i]}")"
  done
  cat <<EOF

Licences: FFmpeg is configured with --enable-gpl, so ffmpeg.exe as a whole is distributed under
the GNU General Public License version 2 or (at your option) any later version
(FFmpeg-LICENSE.txt, the GPL version 2 from FFmpeg's source). x264 is under the GNU GPL version 2
or later (x264-LICENSE.txt); dav1d under the BSD 2-clause licence (dav1d-LICENSE.txt); zimg under
the WTFPL (zimg-LICENSE.txt); zlib under the zlib licence (zlib-LICENSE.txt). ffmpeg.exe comes
with no warranty.

FFmpeg's configure line (the libraries' own builds are in recipe.sh of the source zip):
  ./configure ${ffmpeg_flags[*]}

Source: the complete corresponding source is the zip handed out beside the tool's zip
(vexlo-<version>-win64-ffmpeg-source.zip): the five tarballs above, unchanged, with build.sh,
recipe.sh and pins, which fetch, check and build this ffmpeg.exe on Debian 12 with its mingw-w64
packages (build.sh DEST puts the result in DEST).
EOF
}

dist_name() { case "$1" in ffmpeg) echo FFmpeg ;; *) echo "$1" ;; esac; }

install_result() {
  rm -rf "$dest"
  mkdir -p "$dest/source"
  cp "$result/ffmpeg.exe" "$dest/ffmpeg.exe"
  local i
  for i in "${!names[@]}"; do
    licence_text "${names[$i]}" >"$dest/$(dist_name "${names[$i]}")-LICENSE.txt"
    [ -s "$dest/$(dist_name "${names[$i]}")-LICENSE.txt" ] ||
      die "no ${licences[$i]} in ${tarballs[$i]}"
    cp "$sources/${tarballs[$i]}" "$dest/source/"
  done
  cp "$here/build.sh" "$here/recipe.sh" "$pins" "$dest/source/"
  write_notice >"$dest/FFmpeg-NOTICE.txt"
  echo "$key" >"$dest/KEY"
}

mkdir -p "$cache"
if [ ! -f "$result/ffmpeg.exe" ]; then
  mkdir -p "$work/logs"
  step fetch fetch_sources
  check_sources
  build
else
  # The tarballs travel in the source zip, so they must be here and whole even when the binary
  # is cached.
  work="$cache/work-$key"; mkdir -p "$work/logs"
  step fetch fetch_sources
  check_sources
  rm -rf "$work"
fi
# DEST is made again only when it holds another build or another build.sh.
stamp="$key $(sha256sum "$here/build.sh" | cut -c1-16)"
if [ -f "$dest/KEY" ] && [ "$(cat "$dest/KEY")" = "$stamp" ] && [ -f "$dest/ffmpeg.exe" ]; then
  exit 0
fi
install_result
echo "$stamp" >"$dest/KEY"
log "ffmpeg.exe and its licences, notice and source in $dest"
