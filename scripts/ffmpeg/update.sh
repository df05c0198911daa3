#!/usr/bin/env bash
# For the maintainer: moves one pin to the version Debian's archive serves now (or to VERSION),
# storing its upstream tarball and its Debian tarball (whose patch series build.sh applies) in
# ./sources and rewriting its line in ./pins. The build itself never fetches anything; run this
# when Debian publishes an update of a component (a security release of FFmpeg, say, which Debian
# often ships as a patch on the same upstream version), then scripts/test.sh, then commit the
# tarballs, the pin and the new recorded SHA-256 of ffmpeg.exe (ffmpeg.exe.sha256) together.
# VERSION may be the pinned one: then both tarballs are fetched and checked again (a pin that
# keeps no Debian tarball gets one).
#
# Usage: update.sh NAME [VERSION]      NAME is the pin's first column (ffmpeg, x264, dav1d, ...)
#        update.sh --list NAME         prints the versions the archive serves, changes nothing
#
# apt runs with a private configuration in a temporary folder: no file under /etc is written, no
# root is needed, and the machine's own apt state is untouched. apt checks the .dsc and both
# tarballs against the archive's signed index (InRelease, verified with Debian's archive keyring)
# before they are kept, and this script checks each tarball against the SHA-256 the .dsc lists.
# The archive is the one this machine's own apt sources name for Debian (read, never written);
# VEXLO_DEBIAN_ARCHIVE and VEXLO_DEBIAN_SECURITY set others.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pins="$here/pins"
sources="$here/sources"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
suites="${VEXLO_DEBIAN_SUITES:-trixie bookworm}"

die() { printf 'update: %s\n' "$*" >&2; exit 1; }

list_only=0
if [ "${1:-}" = --list ]; then list_only=1; shift; fi
[ $# -ge 1 ] || die "usage: update.sh [--list] NAME [VERSION]"
name="$1" want="${2:-}"
line="$(awk -v n="$name" '$1 == n' "$pins")"
[ -n "$line" ] || die "no pin named $name in $pins"
read -r _ package old_version old_tarball old_sum old_debian old_debian_sum licence <<<"$line"
[ -f "$keyring" ] || die "Debian's archive keyring $keyring is missing (package debian-archive-keyring)"

# The archive URIs this machine already uses for Debian; a snapshot archive is skipped, since it
# serves only the versions of its day.
machine_uri() {
  local pattern="$1"
  grep -hE '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
    grep -oE 'https?://[^ ]+' | grep -v snapshot | grep -E "$pattern" | head -n1 || true
}
archive="${VEXLO_DEBIAN_ARCHIVE:-$(machine_uri '/debian/?$')}"
security="${VEXLO_DEBIAN_SECURITY:-$(machine_uri '/debian-security/?$')}"
[ -n "$archive" ] || die "no Debian archive in this machine's apt sources; set VEXLO_DEBIAN_ARCHIVE"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/parts" "$tmp/download"
for s in $suites; do
  echo "deb-src [signed-by=$keyring] $archive $s main"
  [ -z "$security" ] || echo "deb-src [signed-by=$keyring] $security $s-security main"
done >"$tmp/sources.list"
apt_opts=(-o "Dir::Etc::sourcelist=$tmp/sources.list" -o "Dir::Etc::sourceparts=$tmp/parts"
          -o "Dir::State::Lists=$tmp/lists" -o "Dir::Cache=$tmp/cache"
          -o "Dir::State::status=/dev/null" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
echo "update: reading the source indexes of $archive ($suites) into $tmp"
apt-get "${apt_opts[@]}" -qq update

available="$(apt-cache "${apt_opts[@]}" showsrc "$package" 2>/dev/null |
             awk '/^Version:/ {print $2}' | sort -u -V)"
[ -n "$available" ] || die "the archive serves no source package $package"
echo "update: $package versions served now:"; sed 's/^/  /' <<<"$available"
echo "update: pinned: $old_version"
[ $list_only -eq 0 ] || exit 0

[ -n "$want" ] || want="$(tail -n1 <<<"$available")"
grep -qxF "$want" <<<"$available" || die "$package $want is not served by the archive now"
[ "$want" != "$old_version" ] || echo "update: $name is already at $want; fetching its tarballs again"

# The .dsc and both tarballs; a source package without a Debian tarball ("3.0 (native)") has
# nothing to patch, and one whose Debian tarball the archive does not serve stops here rather
# than being pinned without its patches.
if ! (cd "$tmp/download" && apt-get "${apt_opts[@]}" -qq source --download-only "$package=$want"); then
  die "apt could not fetch $package=$want with its .dsc and Debian tarball (above); nothing changed"
fi
mapfile -t dscs < <(cd "$tmp/download" && ls -- *.dsc 2>/dev/null)
[ ${#dscs[@]} -eq 1 ] || die "expected one .dsc for $package=$want, got: ${dscs[*]:-none}"
dsc_sum() { awk -v f="$1" '/^Checksums-Sha256:/ {on=1; next} /^[^ ]/ {on=0} on && $3 == f {print $1}' "$tmp/download/${dscs[0]}"; }
pick() {
  local found=()
  mapfile -t found < <(cd "$tmp/download" && ls -- $1 2>/dev/null)
  [ ${#found[@]} -le 1 ] || die "more than one $1 for $package=$want: ${found[*]}"
  echo "${found[0]:-}"
}
# (the last character rules out the upstream signature, .orig.tar.xz.asc)
tarball="$(pick '*.orig.tar.*[!c]')"
[ -n "$tarball" ] || die "no upstream tarball for $package=$want"
debian="$(pick '*.debian.tar.*')"
if [ -z "$debian" ]; then
  grep -q '^Format: 3.0 (native)' "$tmp/download/${dscs[0]}" ||
    die "$package=$want: no Debian tarball beside the upstream one; nothing changed"
  debian=-
fi
for f in "$tarball" $( [ "$debian" = - ] || echo "$debian"); do
  listed="$(dsc_sum "$f")"
  actual="$(sha256sum "$tmp/download/$f" | cut -d' ' -f1)"
  [ -n "$listed" ] && [ "$listed" = "$actual" ] ||
    die "$f: SHA-256 $actual is not the one ${dscs[0]} lists (${listed:-none}); nothing changed"
done
sum="$(sha256sum "$tmp/download/$tarball" | cut -d' ' -f1)"
debian_sum=-
[ "$debian" = - ] || debian_sum="$(sha256sum "$tmp/download/$debian" | cut -d' ' -f1)"
mv "$tmp/download/$tarball" "$sources/$tarball"
[ "$debian" = - ] || mv "$tmp/download/$debian" "$sources/$debian"
[ "$tarball" = "$old_tarball" ] || rm -f "$sources/$old_tarball"
[ "$old_debian" = - ] || [ "$debian" = "$old_debian" ] || rm -f "$sources/$old_debian"

# The pin's line with its columns aligned as the others are.
awk -v n="$name" -v v="$want" -v t="$tarball" -v s="$sum" -v d="$debian" -v ds="$debian_sum" '
  $1 == n { printf "%-9s %-16s %-30s %-43s %s   %-40s %-64s   %s\n", $1, $2, v, t, s, d, ds, $8; next } { print }
' "$pins" >"$tmp/pins" && cat "$tmp/pins" >"$pins"
echo "update: $name $old_version -> $want ($tarball, SHA-256 $sum; $debian, SHA-256 $debian_sum)"
if [ "$debian" != - ] && grep -q "^$name[[:space:]]*\*" "$here/patches-left-out" 2>/dev/null; then
  echo "update: $name now has its Debian tarball: remove its \"$name *\" line from patches-left-out"
fi
echo "update: now run scripts/test.sh (a Debian patch that does not apply stops the build with its"
echo "        name); if ffmpeg.exe's bytes changed, as they will for a new FFmpeg, record its"
echo "        SHA-256 in $(basename "$here")/ffmpeg.exe.sha256 in the same commit."
