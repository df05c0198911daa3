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
# What is built is what the pins say: each component's upstream tarball with its Debian patch
# series (from the Debian tarball pinned beside it) applied in the series' order, as dpkg-source
# applies it (no fuzz). A patch is left out only when ./patches-left-out names it with a reason; a
# patch that does not apply stops the build with its name. The notice names every patch applied
# and every one left out, with why. After Debian's series come the project's own patches, as
# strictly: ./patches/NAME/series lists them ("PATCH why"), each -p1 and without fuzz, and the
# notice names each with its why.
#
# Every step, and this script itself, sees PATH=/usr/bin:/bin only (the toolchain's packages
# install there): a meson, nasm or pkg-config put first in /usr/local/bin by hand or by pip never
# reaches the binary unnoticed. TMPDIR is kept, unless programs cannot run there (a /tmp mounted
# noexec, which FFmpeg's configure refuses): then a folder of the build's own stands in.
#
# For the build's own tests: VEXLO_FFMPEG_PINS, VEXLO_FFMPEG_RECIPE and VEXLO_FFMPEG_SOURCES point
# it at another pins file (with its patches-left-out and patches/ beside it), recipe and tarball
# folder.
#
# DEST then holds what travels with the tool: ffmpeg.exe, FFmpeg-NOTICE.txt (every component's
# version, the configure line, the SHA-256 of each tarball and of ffmpeg.exe) and each component's
# licence, read from its own source tarball; and source/, the complete corresponding source: this
# folder as it is in the repository (the scripts, the pins, the toolchain list, the recorded
# SHA-256 and sources/ with the tarballs).
set -euo pipefail
# The whole script is one group, read before any of it runs: bash reads a script as it goes, so an
# edit (a checkout of another branch) during an hour-long build would otherwise run a mix of both.
{
# The toolchain's packages install into these; nothing else of the caller's PATH is trusted.
step_path=/usr/bin:/bin
PATH=$step_path
export PATH
# Run as root (or as root of a user namespace, as check_reproducible.sh may), tar would give each
# unpacked file its owner in the tarball, a uid that may not exist here: the files are the
# builder's own, whoever packed them.
export TAR_OPTIONS=--no-same-owner
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pins="${VEXLO_FFMPEG_PINS:-$here/pins}"
recipe="${VEXLO_FFMPEG_RECIPE:-$here/recipe.sh}"
sources="${VEXLO_FFMPEG_SOURCES:-$here/sources}"
expected_file="$(dirname "$pins")/ffmpeg.exe.sha256"
left_out_file="$(dirname "$pins")/patches-left-out"
own_dir="$(dirname "$pins")/patches"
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

# The pins, one array per column, in the file's order. A Debian tarball of "-" means none is
# kept; patches-left-out must then say why ("NAME * reason").
names=() packages=() versions=() tarballs=() sums=() debians=() debian_sums=() licences=()
while read -r name package version tarball sum debian debian_sum licence extra; do
  case "$name" in ''|\#*) continue ;; esac
  [ -n "$licence" ] && [ -z "$extra" ] || die "pin $name in $pins: expected 8 columns"
  names+=("$name") packages+=("$package") versions+=("$version") tarballs+=("$tarball")
  sums+=("$sum") debians+=("$debian") debian_sums+=("$debian_sum") licences+=("$licence")
done <"$pins"
[ ${#names[@]} -gt 0 ] || die "no pins in $pins"

# The patches deliberately not applied: "NAME PATCH reason", PATCH "*" for a whole series.
left_out_names=() left_out_patches=() left_out_whys=()
if [ -f "$left_out_file" ]; then
  while read -r name patch why; do
    case "$name" in ''|\#*) continue ;; esac
    [ -n "$why" ] || die "$left_out_file: $name $patch is left out without a reason"
    left_out_names+=("$name") left_out_patches+=("$patch") left_out_whys+=("$why")
  done <"$left_out_file"
fi
left_out_reason() {
  local i
  for i in "${!left_out_names[@]}"; do
    if [ "${left_out_names[$i]}" = "$1" ] && [ "${left_out_patches[$i]}" = "$2" ]; then
      echo "${left_out_whys[$i]}"
      return
    fi
  done
}
pin_of() { local i; for i in "${!names[@]}"; do [ "${names[$i]}" != "$1" ] || echo "$i"; done; }

# The project's own patches: a folder per pin, its series naming every .patch file in it with a
# reason, and nothing else. Checked before anything is unpacked, so that a patch nobody lists, a
# listed one that is missing or a folder of no pin stops the build instead of being passed over.
check_own_patches() {
  local dir name patch why f bad=0 listed
  [ -d "$own_dir" ] || return 0
  for dir in "$own_dir"/*; do
    [ -e "$dir" ] || continue
    name="$(basename "$dir")"
    if [ ! -d "$dir" ] || [ -z "$(pin_of "$name")" ]; then
      printf 'ffmpeg build: %s is not a folder named after a pin\n' "$dir" >&2; bad=1; continue
    fi
    if [ ! -f "$dir/series" ]; then
      printf 'ffmpeg build: %s has no series\n' "$dir" >&2; bad=1; continue
    fi
    listed=()
    while read -r patch why; do
      case "$patch" in ''|\#*) continue ;; esac
      [ -n "$why" ] || { printf 'ffmpeg build: %s/series: %s without a reason\n' "$dir" "$patch" >&2; bad=1; }
      [ -f "$dir/$patch" ] || { printf 'ffmpeg build: %s/series names %s, which is not there\n' "$dir" "$patch" >&2; bad=1; }
      listed+=("$patch")
    done <"$dir/series"
    for f in "$dir"/*; do
      [ "$(basename "$f")" != series ] || continue
      printf '%s\n' "${listed[@]}" | grep -qxF "$(basename "$f")" ||
        { printf 'ffmpeg build: %s is not in %s/series\n' "$f" "$dir" >&2; bad=1; }
    done
  done
  [ $bad -eq 0 ] || die "the project's own patches in $own_dir are not as the build expects; nothing was unpacked"
}
# What of them reaches the bytes, for the key: every file's name and content.
own_patches_digest() {
  [ ! -d "$own_dir" ] || (cd "$own_dir" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# The toolchain as installed: a compiler, assembler or linker update may change the bytes.
toolchain_versions() {
  local p
  for p in $(grep -v '^#' "$here/toolchain"); do
    dpkg-query -W -f='${Package} ${Version}\n' "$p" 2>/dev/null || echo "$p (not installed)"
  done
}
# Which compiler the host's names resolve to: Debian installs a posix- and a win32-threads
# mingw-w64 GCC side by side and the alternatives system picks one, which the package versions
# alone do not say.
compilers() {
  local tool path
  for tool in gcc g++; do
    path="$(command -v "$host-$tool" || true)"
    if [ -z "$path" ]; then echo "$host-$tool (not installed)"; continue; fi
    printf '%s -> %s: %s; %s\n' "$host-$tool" "$(readlink -f "$path")" \
      "$("$path" --version | head -n1)" "$("$path" -v 2>&1 | grep '^Thread model' || echo 'no thread model')"
  done
}
toolchain="$(toolchain_versions; compilers)"
if grep -q '(not installed)' <<<"$toolchain"; then
  die "build tools missing (install the packages listed in $here/toolchain):
$(grep '(not installed)' <<<"$toolchain")"
fi
# The key also covers how a step is run (its environment, how the sources are unpacked and
# patched), which reaches the bytes as the recipe does.
key_of() {
  { cat "$pins" "$recipe"; [ ! -f "$left_out_file" ] || cat "$left_out_file"; echo "$toolchain"
    own_patches_digest; echo "$step_path"; declare -f run_step unpack apply_series apply_own
  } | sha256sum | cut -c1-16
}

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
check_tarball() {
  local tarball="$1" sum="$2" actual
  if [ ! -f "$sources/$tarball" ]; then
    printf 'ffmpeg build: MISSING %s in %s\n' "$tarball" "$sources" >&2
    return 1
  fi
  actual="$(sha256sum "$sources/$tarball" | cut -d' ' -f1)"
  if [ "$actual" != "$sum" ]; then
    printf 'ffmpeg build: SHA-256 MISMATCH for %s\n  pinned: %s\n  found:  %s\n' \
      "$tarball" "$sum" "$actual" >&2
    return 1
  fi
}

check_sources() {
  local i bad=0
  for i in "${!names[@]}"; do
    check_tarball "${tarballs[$i]}" "${sums[$i]}" || bad=1
    if [ "${debians[$i]}" != - ]; then
      check_tarball "${debians[$i]}" "${debian_sums[$i]}" || bad=1
    elif [ -z "$(left_out_reason "${names[$i]}" '*')" ]; then
      printf 'ffmpeg build: %s pins no Debian tarball and %s gives no reason ("%s * why")\n' \
        "${names[$i]}" "$(basename "$left_out_file")" "${names[$i]}" >&2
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
# Its time is said as the clock's and as the processor time of all it ran (user and system, from
# the subshell's "times"): on a machine whose cores the steps share, the latter is what a step
# costs, the former what it costs while the others run beside it.
run_step() {
  local name="$1" logfile="$work/logs/$1.log" t0=$SECONDS cpu
  log "$name ..."
  # work, prefix, jobs and host are the recipe's shell variables, not the environment's: FFmpeg's
  # configure would take an exported "prefix" for its own and write it into the binary.
  if ! cpu="$(env -i PATH="$step_path" TMPDIR="$tmpdir" HOME="$work/home" LC_ALL=C TZ=UTC \
       SOURCE_DATE_EPOCH=0 GIT_CEILING_DIRECTORIES="$work" \
       bash -euo pipefail -c 'work=$3 prefix=$3/prefix jobs=$4 host=$5; source "$1"; "step_$2"' \
       run_step "$recipe" "$name" "$work" "$jobs" "$host" >"$logfile" 2>&1 && times)"; then
    tail -n 40 "$logfile" >&2
    printf 'ffmpeg build: step %s FAILED after %d s (whole log: %s)\n' \
      "$name" "$((SECONDS - t0))" "$logfile" >&2
    return 1
  fi
  # (times's second line: the subshell's children, "1m2.345s 0m6.789s", user then system)
  cpu="$(awk 'END { split($1, u, /[ms]/); split($2, s, /[ms]/)
                    printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] + 0.5 }' <<<"$cpu")"
  log "$name done in $((SECONDS - t0)) s ($cpu s of processor time)"
}

unpack() {
  local i
  : >"$work/patches"
  for i in "${!names[@]}"; do
    mkdir -p "$work/src/${names[$i]}"
    tar -xf "$sources/${tarballs[$i]}" -C "$work/src/${names[$i]}" --strip-components=1
    apply_series "$i"
    apply_own "$i"
  done
}

# Debian's patch series of pin $1 applied to its unpacked source, in the series' order and as
# dpkg-source applies it: -p1 unless the series line says otherwise, no fuzz, nothing applied
# twice. $work/patches records, per line, "NAME applied PATCH", "NAME left-out PATCH why" or
# "NAME none -" for an empty series; the notice is written from it. An entry of
# patches-left-out that names no patch of the series stops the build, so that the list never
# outlives the patch it was written for.
apply_series() {
  local i="$1" name="${names[$1]}" deb patch opts level why found=() j
  if [ "${debians[$i]}" = - ]; then
    echo "$name left-out * $(left_out_reason "$name" '*')" >>"$work/patches"
    return
  fi
  deb="$work/debian/$name"
  mkdir -p "$deb"
  tar -xf "$sources/${debians[$i]}" -C "$deb"
  if [ ! -s "$deb/debian/patches/series" ]; then
    echo "$name none -" >>"$work/patches"
  else
    while read -r patch opts; do
      case "$patch" in ''|\#*) continue ;; esac
      opts="${opts%%#*}" opts="${opts%"${opts##*[! ]}"}"
      case "$opts" in
        '') level=1 ;;
        -p[0-9]) level="${opts#-p}" ;;
        *) die "Debian patch $name/$patch: series option '$opts' is not one this build knows" ;;
      esac
      found+=("$patch")
      why="$(left_out_reason "$name" "$patch")"
      if [ -n "$why" ]; then
        echo "$name left-out $patch $why" >>"$work/patches"
        continue
      fi
      if ! patch -d "$work/src/$name" -p"$level" --batch --forward --fuzz=0 \
           --no-backup-if-mismatch -r - -i "$deb/debian/patches/$patch" \
           >"$work/logs/patch-$name.log" 2>&1; then
        cat "$work/logs/patch-$name.log" >&2
        die "Debian patch $name/$patch does not apply to ${tarballs[$i]}; nothing was cached.
  Refresh the pin (update.sh), or, if it cannot apply to a mingw-w64 build, list it in
  $(basename "$left_out_file") with the reason."
      fi
      echo "$name applied $patch" >>"$work/patches"
    done <"$deb/debian/patches/series"
  fi
  for j in "${!left_out_names[@]}"; do
    [ "${left_out_names[$j]}" = "$name" ] || continue
    [ "${left_out_patches[$j]}" != '*' ] || die "$(basename "$left_out_file") leaves out all of $name's series, but the pins give its Debian tarball: remove the entry"
    printf '%s\n' "${found[@]}" | grep -qxF "${left_out_patches[$j]}" ||
      die "$(basename "$left_out_file") leaves out $name/${left_out_patches[$j]}, which is not in the series of ${debians[$i]}: remove the entry"
  done
}

# The project's own patches to pin $1, after Debian's series, in their series' order: -p1, no
# fuzz. $work/patches records "NAME own PATCH why" for each.
apply_own() {
  local name="${names[$1]}" patch why
  [ -f "$own_dir/$name/series" ] || return 0
  while read -r patch why; do
    case "$patch" in ''|\#*) continue ;; esac
    if ! patch -d "$work/src/$name" -p1 --batch --forward --fuzz=0 \
         --no-backup-if-mismatch -r - -i "$own_dir/$name/$patch" \
         >"$work/logs/patch-$name.log" 2>&1; then
      cat "$work/logs/patch-$name.log" >&2
      die "our patch $name/$patch ($own_dir/$name) does not apply to ${tarballs[$1]} after Debian's series; nothing was cached.
  Refresh it against the new source (diff -u, -p1, no fuzz), or remove it and its series line."
    fi
    echo "$name own $patch $why" >>"$work/patches"
  done <"$own_dir/$name/series"
}

# Steps write their temporary files (and FFmpeg's configure runs the scripts it writes) under
# TMPDIR: the caller's, or /tmp, if a program put there can run, else a folder of the build's own.
pick_tmpdir() {
  local t="${TMPDIR:-/tmp}" probe
  if probe="$(mktemp "$t/vexlo-exec-probe.XXXXXX" 2>/dev/null)"; then
    printf '#!/bin/sh\nexit 0\n' >"$probe"
    chmod +x "$probe"
    if "$probe" 2>/dev/null; then
      rm -f "$probe"
      tmpdir="$t"
      return
    fi
    rm -f "$probe"
  fi
  tmpdir="$work/tmp"
  mkdir -p "$tmpdir"
  log "$t cannot run programs (mounted noexec?); the steps use $tmpdir instead"
}

# Every component name the configure line gives (--enable-muxer=a,b and the like) must be one
# that FFmpeg's configure lists: configure itself only warns about a name it does not know, and
# the component then silently is not there (or, for a --disable, silently still is).
check_component_names() {
  local flag kind names_given name known unknown=()
  declare -A lists=()
  for flag in "${ffmpeg_flags[@]}"; do
    [[ "$flag" =~ ^--(enable|disable)-(decoder|encoder|hwaccel|demuxer|muxer|parser|bsf|protocol|indev|outdev|filter)=(.+)$ ]] || continue
    kind="${BASH_REMATCH[2]}" names_given="${BASH_REMATCH[3]}"
    if [ -z "${lists[$kind]+set}" ]; then
      lists[$kind]="$(cd "$work/src/ffmpeg" && env -i PATH="$step_path" TMPDIR="$tmpdir" LC_ALL=C \
                      ./configure --list-${kind}s)" || die "configure --list-${kind}s failed"
      lists[$kind]="$(tr -s ' \t' '\n\n' <<<"${lists[$kind]}")"
    fi
    for name in ${names_given//,/ }; do
      known=0
      # configure takes shell patterns (pcm_*) as well as names.
      while read -r k; do
        # shellcheck disable=SC2053
        [[ -n "$k" && "$k" == $name ]] && { known=1; break; }
      done <<<"${lists[$kind]}"
      [ $known -eq 1 ] || unknown+=("$kind $name")
    done
  done
  [ ${#unknown[@]} -eq 0 ] || die "the recipe names components FFmpeg's configure does not know:
$(printf '  %s\n' "${unknown[@]}")
  (./configure --list-decoders, --list-muxers, ... give FFmpeg's own names); nothing was built"
  log "check: every component the configure line names is one FFmpeg knows"
}

# The libraries side by side, each with all the cores, so that one waiting on its configure (a
# single process) leaves the cores to the others. A library starts as soon as every library it
# needs (library_needs[NAME], names of the recipe's libraries) is installed, not when a whole
# round has ended: libass waits for FreeType, FriBidi and HarfBuzz while x264 and dav1d go on.
# After one failure nothing more is started; those running are waited for, so that no step
# writes into a work folder that is being removed.
build_libraries() {
  local -A state=() pid_of=()
  local lib dep ready pid failed=0 running=0
  for lib in "${libraries[@]}"; do
    state[$lib]=waiting
    for dep in ${library_needs[$lib]:-}; do
      [ -n "${state[$dep]:-}" ] || die "recipe: $lib needs $dep, which is not one of its libraries listed before it"
    done
  done
  while :; do
    if [ $failed -eq 0 ]; then
      for lib in "${libraries[@]}"; do
        [ "${state[$lib]}" = waiting ] || continue
        ready=1
        for dep in ${library_needs[$lib]:-}; do [ "${state[$dep]}" = done ] || ready=0; done
        [ $ready -eq 1 ] || continue
        run_step "$lib" & pid_of[$!]=$lib
        state[$lib]=running running=$((running + 1))
      done
    fi
    [ $running -gt 0 ] || break
    pid=
    if wait -n -p pid "${!pid_of[@]}"; then state[${pid_of[$pid]}]=done
    else state[${pid_of[$pid]}]=failed failed=1
    fi
    unset "pid_of[$pid]"
    running=$((running - 1))
  done
  [ $failed -eq 0 ] || die "a library failed to build (above); nothing was cached"
}

build() {
  local libraries=() ffmpeg_steps=() ffmpeg_flags=() lib i tmpdir
  local -A library_needs=()
  # The step names, what each library needs and the configure line only; each step reads the
  # recipe afresh in its own shell.
  eval "$(work=/ host=$host bash -c 'source "$1"; declare -p libraries ffmpeg_steps; declare -p ffmpeg_flags library_needs 2>/dev/null || true' _ "$recipe")"
  # A work folder of this build's own: an interrupted build leaves only a folder that no later
  # run trusts (the lock's holder removes it), never a half-filled result.
  rm -rf "$cache"/work-*
  work="$cache/work-$key-$$"
  mkdir -p "$work/logs" "$work/prefix" "$work/home"
  log "building ffmpeg.exe ($key) in $work with $jobs jobs; this takes several minutes"
  local t0=$SECONDS
  pick_tmpdir
  unpack
  log "unpacked and patched in $((SECONDS - t0)) s: $(awk '$2 == "applied"' "$work/patches" | wc -l) Debian patches applied, $(awk '$2 == "left-out"' "$work/patches" | wc -l) left out, $(awk '$2 == "own"' "$work/patches" | wc -l) of our own applied"
  check_component_names
  build_libraries
  for i in "${ffmpeg_steps[@]}"; do
    run_step "$i" || die "nothing was cached"
  done
  [ -f "$work/src/ffmpeg/ffmpeg.exe" ] || die "the recipe left no ffmpeg.exe; nothing was cached"
  mkdir -p "$work/out"
  cp "$work/src/ffmpeg/ffmpeg.exe" "$work/patches" "$work/out/"
  (cd "$work/out" && sha256sum ffmpeg.exe >ffmpeg.exe.sha256)
  echo "$toolchain" >"$work/out/toolchain-versions"
  rm -rf "$result"
  mv "$work/out" "$result"
  rm -rf "$work"
  log "ffmpeg.exe built in $((SECONDS - t0)) s: $(stat -c %s "$result/ffmpeg.exe") bytes, cached in $result"
}

# Whether the cached result is whole and still the bytes the build made.
cache_is_sound() {
  [ -f "$result/ffmpeg.exe" ] && [ -f "$result/ffmpeg.exe.sha256" ] && [ -f "$result/patches" ] &&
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

Components: Debian source package and version, the upstream tarball built and the Debian tarball
whose patch series was applied to it (with their SHA-256), each Debian patch applied (in order)
or left out (with why), each patch of Vexlo's own applied after Debian's (with what it does and
why; the patches are in patches/ of the source zip), and the licence text beside this file.
EOF
  for i in "${!names[@]}"; do
    printf '  %-7s %s %s\n          %s\n          SHA-256 %s\n' \
      "${names[$i]}" "${packages[$i]}" "${versions[$i]}" "${tarballs[$i]}" "${sums[$i]}"
    [ "${debians[$i]}" = - ] ||
      printf '          %s\n          SHA-256 %s\n' "${debians[$i]}" "${debian_sums[$i]}"
    awk -v n="${names[$i]}" -v deb="${debians[$i]}" '
      $1 != n { next }
      $2 == "none" { print "          Debian patches: none (the series of " deb " is empty)" }
      $2 == "applied" { print "          Debian patch applied: " $3 }
      $2 == "left-out" {
        why = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", why)
        if ($3 == "*") print "          Debian patches: NOT applied, no Debian tarball is kept: " why
        else print "          Debian patch left out: " $3 ": " why
      }
      $2 == "own" {
        why = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", why)
        print "          Vexlo patch applied: " $3 ": " why
      }' "$result/patches"
    printf '          licence: %s-LICENSE.txt\n' "$(dist_name "${names[$i]}")"
  done
  cat <<EOF

Licences: FFmpeg is configured with --enable-gpl, so ffmpeg.exe as a whole is distributed under
the GNU General Public License version 2 or (at your option) any later version
(FFmpeg-LICENSE.txt, the GPL version 2 from FFmpeg's source). x264 is under the GNU GPL version 2
or later (x264-LICENSE.txt); dav1d under the BSD 2-clause licence (dav1d-LICENSE.txt); zimg under
the WTFPL (zimg-LICENSE.txt); zlib under the zlib licence (zlib-LICENSE.txt). The subtitle
renderer: libass under the ISC licence (libass-LICENSE.txt); HarfBuzz under the "Old MIT" licence
(harfbuzz-LICENSE.txt); FriBidi under the GNU Lesser GPL version 2.1 or later (fribidi-LICENSE.txt:
the source zip below lets anyone rebuild ffmpeg.exe with a changed FriBidi); FreeType, which
FreeType's authors offer under the FreeType License or the GPL version 2, under the FreeType
License (freetype-LICENSE.txt): portions of this software are copyright (C) 2024 The FreeType
Project (https://freetype.org). All rights reserved. The mingw-w64
runtime (winpthreads and the C runtime's start-up code) and GCC's runtime library are linked into
it too; their notices are in mingw-w64-runtime-LICENSE.txt and gcc-runtime-LICENSE.txt. ffmpeg.exe
comes with no warranty.

FFmpeg's configure line (the libraries' own builds are in recipe.sh of the source zip):
  ./configure ${ffmpeg_flags[*]}

Built with these Debian packages and compilers (each step saw PATH=$step_path only):
$(sed 's/^/  /' <<<"$toolchain")

Source: the complete corresponding source is the zip handed out beside the tool's zip
(vexlo-<version>-win64-ffmpeg-source.zip): the tarballs above, unchanged, in sources/, with
build.sh, recipe.sh, pins, patches-left-out, our own patches (patches/), the list of build tools (toolchain) and the SHA-256
this recipe gave (ffmpeg.exe.sha256). On Debian 12 with those packages installed, "bash build.sh DEST" builds this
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
    [ "${debians[$i]}" = - ] || cp "$sources/${debians[$i]}" "$dest/source/sources/"
  done
  [ ! -f "$left_out_file" ] || cp "$left_out_file" "$dest/source/"
  [ ! -d "$own_dir" ] || cp -R "$own_dir" "$dest/source/patches"
  cp "$here/build.sh" "$recipe" "$pins" "$here/toolchain" "$dest/source/"
  [ ! -f "$here/update.sh" ] || cp "$here/update.sh" "$dest/source/"
  [ ! -f "$expected_file" ] || cp "$expected_file" "$dest/source/"
  [ ! -f "$here/README.txt" ] || cp "$here/README.txt" "$dest/source/"
  write_notice >"$dest/FFmpeg-NOTICE.txt"
}

key="$(key_of)"
result="$cache/ffmpeg-$key"
check_sources
check_own_patches
if cache_is_sound; then
  log "cached: $result"
else
  [ ! -e "$result" ] || log "the cached ffmpeg.exe in $result is not the one the build recorded; building it again"
  build
fi
compare_with_recorded
# DEST is made again only when it holds another build or another build.sh, or when the recorded
# SHA-256 changed (the source zip in DEST carries a copy of it).
stamp="$key $(cat "$here/build.sh" "$here/toolchain" "$expected_file" 2>/dev/null | sha256sum | cut -c1-16) $(cut -c1-16 "$result/ffmpeg.exe.sha256")"
if [ -f "$dest/KEY" ] && [ "$(cat "$dest/KEY")" = "$stamp" ] && [ -f "$dest/ffmpeg.exe" ] &&
   cmp -s "$dest/ffmpeg.exe" "$result/ffmpeg.exe"; then
  exit 0
fi
install_result
echo "$stamp" >"$dest/KEY"
log "ffmpeg.exe and its licences, notice and source in $dest"
exit 0
}
