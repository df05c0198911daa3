#!/usr/bin/env bash
# For the maintainer: moves one pin to the version Debian's archive serves now (or to VERSION),
# storing its upstream tarball in ./sources and rewriting its line in ./pins. The build itself never
# fetches anything; run this when Debian publishes an update of a component (a security release
# of FFmpeg, say), then scripts/test.sh, then commit the tarball, the pin and the new recorded
# SHA-256 of ffmpeg.exe (ffmpeg.exe.sha256) together.
#
# Usage: update.sh NAME [VERSION]      NAME is the pin's first column (ffmpeg, x264, dav1d, ...)
#        update.sh --list NAME         prints the versions the archive serves, changes nothing
#
# apt runs with a private configuration in a temporary folder: no file under /etc is written, no
# root is needed, and the machine's own apt state is untouched. apt checks the tarball against the
# archive's signed index (InRelease, verified with Debian's archive keyring) before it is kept.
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
read -r _ package old_version old_tarball old_sum licence <<<"$line"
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
[ "$want" != "$old_version" ] || { echo "update: $name is already at $want"; exit 0; }

(cd "$tmp/download" && apt-get "${apt_opts[@]}" -qq source --download-only --tar-only "$package=$want")
mapfile -t got < <(cd "$tmp/download" && ls -- *.orig.tar.* 2>/dev/null)
[ ${#got[@]} -eq 1 ] || die "expected one upstream tarball for $package=$want, got: ${got[*]:-none}"
tarball="${got[0]}"
sum="$(sha256sum "$tmp/download/$tarball" | cut -d' ' -f1)"
mv "$tmp/download/$tarball" "$sources/$tarball"
[ "$tarball" = "$old_tarball" ] || rm -f "$sources/$old_tarball"

# The pin's line with its columns aligned as the others are.
awk -v n="$name" -v v="$want" -v t="$tarball" -v s="$sum" '
  $1 == n { printf "%-9s %-16s %-30s %-43s %s   %s\n", $1, $2, v, t, s, $6; next } { print }
' "$pins" >"$tmp/pins" && cat "$tmp/pins" >"$pins"
echo "update: $name $old_version -> $want ($tarball, SHA-256 $sum)"
echo "update: now run scripts/test.sh; if ffmpeg.exe's bytes changed, as they will for a new"
echo "        FFmpeg, record its SHA-256 in $(basename "$here")/ffmpeg.exe.sha256 in the same commit."
