#!/usr/bin/env bash
# Builds the ffmpeg.exe that ships beside the tool: FFmpeg for Windows x64, static, from the
# Debian source tarballs kept in ./sources and pinned in ./pins, with the mingw-w64 toolchain the
# tool is built with (the configure line and the libraries' builds are in ./recipe.sh; the
# toolchain's Debian packages are listed in ./toolchain). Offline, without root: it reads nothing
# outside this folder and writes nothing outside DEST and its cache.
#
# Usage: build.sh [DEST]
#   Builds once per cache key into ${VEXLO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexlo}, then fills
#   DEST: by default third_party/ffmpeg of the checkout that holds this script, or ./out beside it
#   when it runs from an unpacked source zip. The key covers the pins, the recipe, how a step is
#   run and the installed versions of the toolchain's packages. A second build started while one
#   runs waits for it and then takes its result. A cached ffmpeg.exe is used only when its bytes still have the SHA-256
#   the build recorded; otherwise it is built again. Each step prints its elapsed time; a failure
#   names the step and shows the end of its log.
#
# For the build's own tests: VEXLO_FFMPEG_PINS, VEXLO_FFMPEG_RECIPE and VEXLO_FFMPEG_SOURCES point
# it at another pins file, recipe and tarball folder.
#
# DEST then holds what travels with the tool: ffmpeg.exe, FFmpeg-NOTICE.txt (every component's
# version, the configure line, the SHA-256 of each tarball and of ffmpeg.exe) and each component's
# licence, read from its own source tarball; and source/, the complete corresponding source: this
# folder as it is in the repository (the scripts, the pins, the toolchain list, the recorded
# SHA-256 and sources/ with the tarballs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pins="${VEXLO_FFMPEG_PINS:-$here/pins}"
recipe="${VEXLO_FFMPEG_RECIPE:-$here/recipe.sh}"
sources="${VEXLO_FFMPEG_SOURCES:-$here/sources}"
expected_file="$(dirname "$pins")/ffmpeg.exe.sha256"
if [ -f "$here/../../CMakeLists.txt" ] && [ -d "$here/../../process" ]; then
  default_dest="$(cd "$here/../.." && pwd)/third_party/ffmpeg"
else
  default_dest="$here/out"
fi
dest="${1:-$default_dest}"
cache="${VEXLO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexlo}"
jobs="$(nproc)"
host=x86_64-w64-mingw32

log() { printf '[ffmpeg build %4ds] %s\n' "$SECONDS" "$*"; }
die() { printf 'ffmpeg build: %s\n' "$*" >&2; exit 1; }

# The pins, one array per column, in the file's order.
names=() packages=() versions=() tarballs=() sums=() licences=()
while read -r name package version tarball sum licence; do
  case "$name" in ''|\#*) continue ;; esac
  names+=("$name") packages+=("$package") versions+=("$version") tarballs+=("$tarball")
  sums+=("$sum") licences+=("$licence")
done <"$pins"
[ ${#names[@]} -gt 0 ] || die "no pins in $pins"
pin_of() { local i; for i in "${!names[@]}"; do [ "${names[$i]}" != "$1" ] || echo "$i"; done; }

# The toolchain as installed: a compiler, assembler or linker update may change the bytes.
toolchain_versions() {
  local p
  for p in $(grep -v '^#' "$here/toolchain"); do
    dpkg-query -W -f='${Package} ${Version}\n' "$p" 2>/dev/null || echo "$p (not installed)"
  done
}
toolchain="$(toolchain_versions)"
if grep -q '(not installed)' <<<"$toolchain"; then
  die "build tools missing (install the packages listed in $here/toolchain):
$(grep '(not installed)' <<<"$toolchain")"
fi
# The key also covers how a step is run (its environment), which reaches the bytes as the recipe does.
key_of() { { cat "$pins" "$recipe"; echo "$toolchain"; declare -f run_step unpack; } | sha256sum | cut -c1-16; }

# --- the lock ----------------------------------------------------------------------------------
# One build at a time per cache: a second one waits, then finds the first one's result.
mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
  log "another build holds $cache/.lock; waiting for it"
  flock 9
  log "the other build has finished"
fi

# --- sources -----------------------------------------------------------------------------------
# A tarball that is not the pinned one stops everything before anything of it is read.
check_sources() {
  local i actual bad=0
  for i in "${!names[@]}"; do
    if [ ! -f "$sources/${tarballs[$i]}" ]; then
      printf 'ffmpeg build: MISSING %s in %s\n' "${tarballs[$i]}" "$sources" >&2
      bad=1
      continue
    fi
    actual="$(sha256sum "$sources/${tarballs[$i]}" | cut -d' ' -f1)"
    if [ "$actual" != "${sums[$i]}" ]; then
      printf 'ffmpeg build: SHA-256 MISMATCH for %s\n  pinned: %s\n  found:  %s\n' \
        "${tarballs[$i]}" "${sums[$i]}" "$actual" >&2
      bad=1
    fi
  done
  [ $bad -eq 0 ] || die "a source tarball is missing or not the pinned one; nothing was unpacked.
  Restore it from the repository, or pin a new one with update.sh."
  log "check: every tarball matches its pinned SHA-256"
}

# --- the build, once per key --------------------------------------------------------------------
# Runs one function of the recipe as its own bash, with errexit on in it, in an environment that
# holds nothing of the caller's but PATH's system folders: no CFLAGS, no locale, no time zone.
# Its output goes to a log of its own; a failure names the step and shows the log's end.
run_step() {
  local name="$1" logfile="$work/logs/$1.log" t0=$SECONDS
  log "$name ..."
  # work, prefix, jobs and host are the recipe's shell variables, not the environment's: FFmpeg's
  # configure would take an exported "prefix" for its own and write it into the binary.
  if ! env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LC_ALL=C TZ=UTC \
       SOURCE_DATE_EPOCH=0 GIT_CEILING_DIRECTORIES="$work" \
       bash -euo pipefail -c 'work=$3 prefix=$3/prefix jobs=$4 host=$5; source "$1"; "step_$2"' \
       run_step "$recipe" "$name" "$work" "$jobs" "$host" >"$logfile" 2>&1; then
    tail -n 40 "$logfile" >&2
    printf 'ffmpeg build: step %s FAILED after %d s (whole log: %s)\n' \
      "$name" "$((SECONDS - t0))" "$logfile" >&2
    return 1
  fi
  log "$name done in $((SECONDS - t0)) s"
}

unpack() {
  local i
  for i in "${!names[@]}"; do
    mkdir -p "$work/src/${names[$i]}"
    tar -xf "$sources/${tarballs[$i]}" -C "$work/src/${names[$i]}" --strip-components=1
  done
}

build() {
  local libraries=() ffmpeg_steps=() pids=() lib failed=0 i
  # The step names only; each step reads the recipe afresh in its own shell.
  eval "$(work=/ bash -c 'source "$1"; declare -p libraries ffmpeg_steps' _ "$recipe")"
  # A work folder of this build's own: an interrupted build leaves only a folder that no later
  # run trusts (the lock's holder removes it), never a half-filled result.
  rm -rf "$cache"/work-*
  work="$cache/work-$key-$$"
  mkdir -p "$work/logs" "$work/prefix" "$work/home"
  log "building ffmpeg.exe ($key) in $work with $jobs jobs; this takes several minutes"
  local t0=$SECONDS
  unpack
  log "unpacked in $((SECONDS - t0)) s"
  # The libraries do not need each other: side by side, each with all the cores, so that one
  # waiting on its configure leaves the cores to the others.
  for lib in "${libraries[@]}"; do
    run_step "$lib" & pids+=($!)
  done
  for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed=1; done
  [ $failed -eq 0 ] || die "a library failed to build (above); nothing was cached"
  for i in "${ffmpeg_steps[@]}"; do
    run_step "$i" || die "nothing was cached"
  done
  [ -f "$work/src/ffmpeg/ffmpeg.exe" ] || die "the recipe left no ffmpeg.exe; nothing was cached"
  mkdir -p "$work/out"
  cp "$work/src/ffmpeg/ffmpeg.exe" "$work/out/"
  (cd "$work/out" && sha256sum ffmpeg.exe >ffmpeg.exe.sha256)
  echo "$toolchain" >"$work/out/toolchain-versions"
  rm -rf "$result"
  mv "$work/out" "$result"
  rm -rf "$work"
  log "ffmpeg.exe built in $((SECONDS - t0)) s: $(stat -c %s "$result/ffmpeg.exe") bytes, cached in $result"
}

# Whether the cached result is whole and still the bytes the build made.
cache_is_sound() {
  [ -f "$result/ffmpeg.exe" ] && [ -f "$result/ffmpeg.exe.sha256" ] &&
    (cd "$result" && sha256sum --quiet --check ffmpeg.exe.sha256 >/dev/null 2>&1)
}

# The recorded SHA-256 is what this recipe gave with the toolchain named beside it; another
# toolchain may change the bytes legitimately, so a difference is said, not fatal.
compare_with_recorded() {
  local actual recorded
  actual="$(cut -d' ' -f1 "$result/ffmpeg.exe.sha256")"
  if [ ! -f "$expected_file" ]; then
    log "ffmpeg.exe SHA-256 $actual (no recorded SHA-256 to compare with)"
    return 0
  fi
  recorded="$(grep -v '^#' "$expected_file" | awk 'NF {print $1; exit}')"
  if [ "$actual" = "$recorded" ]; then
    log "ffmpeg.exe SHA-256 $actual: the same bytes as recorded in $(basename "$expected_file")"
  else
    printf '%s\n' "ffmpeg build: WARNING: ffmpeg.exe's SHA-256 differs from the recorded one" \
      "  recorded: $recorded ($(basename "$expected_file"), with the toolchain listed there)" \
      "  built:    $actual" "  with this toolchain:" >&2
    sed 's/^/    /' <<<"$toolchain" >&2
    printf '%s\n' "  A changed toolchain may change the bytes legitimately: then record the new" \
      "  value (and the toolchain) in $(basename "$expected_file") in a commit that says why." >&2
  fi
}

# --- what travels with the tool ------------------------------------------------------------------
# A licence read straight from a pinned tarball, never from the build machine.
licence_text() {
  local i; i="$(pin_of "$1")"
  tar -xOf "$sources/${tarballs[$i]}" --wildcards --no-wildcards-match-slash "*/${licences[$i]}"
}

dist_name() { case "$1" in ffmpeg) echo FFmpeg ;; *) echo "$1" ;; esac; }

write_notice() {
  local exe_sum version i ffmpeg_flags=()
  exe_sum="$(sha256sum "$dest/ffmpeg.exe" | cut -d' ' -f1)"
  version="$(tar -xOf "$sources/${tarballs[$(pin_of ffmpeg)]}" --wildcards \
             --no-wildcards-match-slash '*/VERSION')"
  eval "$(work=/ host=$host bash -c 'source "$1"; declare -p ffmpeg_flags' _ "$recipe")"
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
the WTFPL (zimg-LICENSE.txt); zlib under the zlib licence (zlib-LICENSE.txt). The mingw-w64
runtime (winpthreads and the C runtime's start-up code) and GCC's runtime library are linked into
it too; their notices are in mingw-w64-runtime-LICENSE.txt and gcc-runtime-LICENSE.txt. ffmpeg.exe
comes with no warranty.

FFmpeg's configure line (the libraries' own builds are in recipe.sh of the source zip):
  ./configure ${ffmpeg_flags[*]}

Built with these Debian packages:
$(sed 's/^/  /' <<<"$toolchain")

Source: the complete corresponding source is the zip handed out beside the tool's zip
(vexlo-<version>-win64-ffmpeg-source.zip): the five tarballs above, unchanged, in sources/, with
build.sh, recipe.sh, pins, the list of build tools (toolchain) and the SHA-256 this recipe gave
(ffmpeg.exe.sha256). On Debian 12 with those packages installed, "bash build.sh DEST" builds this
ffmpeg.exe offline, without root, into DEST, and says whether its SHA-256 is the recorded one.
EOF
}

install_result() {
  # DEST is emptied only when it is a folder this script filled (or nothing yet): a mistyped
  # DEST never costs anything else.
  if [ -e "$dest" ] && [ ! -f "$dest/KEY" ] && [ -n "$(ls -A "$dest" 2>/dev/null)" ]; then
    die "$dest exists and was not made by this script; name an empty or new folder"
  fi
  rm -rf "$dest"
  mkdir -p "$dest/source/sources"
  cp "$result/ffmpeg.exe" "$dest/ffmpeg.exe"
  local i
  for i in "${!names[@]}"; do
    licence_text "${names[$i]}" >"$dest/$(dist_name "${names[$i]}")-LICENSE.txt"
    [ -s "$dest/$(dist_name "${names[$i]}")-LICENSE.txt" ] ||
      die "no ${licences[$i]} in ${tarballs[$i]}"
    cp "$sources/${tarballs[$i]}" "$dest/source/sources/"
  done
  cp "$here/build.sh" "$recipe" "$pins" "$here/toolchain" "$dest/source/"
  [ ! -f "$here/update.sh" ] || cp "$here/update.sh" "$dest/source/"
  [ ! -f "$expected_file" ] || cp "$expected_file" "$dest/source/"
  [ ! -f "$here/README.txt" ] || cp "$here/README.txt" "$dest/source/"
  write_notice >"$dest/FFmpeg-NOTICE.txt"
}

key="$(key_of)"
result="$cache/ffmpeg-$key"
check_sources
if cache_is_sound; then
  log "cached: $result"
else
  [ ! -e "$result" ] || log "the cached ffmpeg.exe in $result is not the one the build recorded; building it again"
  build
fi
compare_with_recorded
# DEST is made again only when it holds another build or another build.sh.
stamp="$key $(cat "$here/build.sh" "$here/toolchain" | sha256sum | cut -c1-16) $(cut -c1-16 "$result/ffmpeg.exe.sha256")"
if [ -f "$dest/KEY" ] && [ "$(cat "$dest/KEY")" = "$stamp" ] && [ -f "$dest/ffmpeg.exe" ] &&
   cmp -s "$dest/ffmpeg.exe" "$result/ffmpeg.exe"; then
  exit 0
fi
install_result
echo "$stamp" >"$dest/KEY"
log "ffmpeg.exe and its licences, notice and source in $dest"
