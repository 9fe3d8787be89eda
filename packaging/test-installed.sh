#!/usr/bin/env bash
# The installed program, as make install leaves it: installs the build into a
# temporary DESTDIR, checks what is there, runs the installed program from an
# empty folder (it must find the installed song), validates the desktop
# entry and the metainfo, and removes it all again with the uninstall script.
#
#   packaging/test-installed.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qelth-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "test-installed: $*" >&2; exit 1; }

root=$work/root
prefix=/opt/qelth-test
DESTDIR=$root cmake --install "$build" --prefix "$prefix" --component qelth >/dev/null
cp "$build/install_manifest_qelth.txt" "$work/manifest.txt"

expected="bin/qelth
share/applications/org.qelth.qelth.desktop
share/icons/hicolor/128x128/apps/qelth.png
share/icons/hicolor/16x16/apps/qelth.png
share/icons/hicolor/256x256/apps/qelth.png
share/icons/hicolor/32x32/apps/qelth.png
share/icons/hicolor/48x48/apps/qelth.png
share/icons/hicolor/64x64/apps/qelth.png
share/man/man6/qelth.6
share/metainfo/org.qelth.qelth.metainfo.xml
share/qelth/exel.s3m"
installed=$(cd "$root$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$installed"))"
for size in 16 32 48 64 128 256; do
    file "$root$prefix/share/icons/hicolor/${size}x${size}/apps/qelth.png" |
        grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is not a PNG of that size"
done

# The tree is moved away from where it was installed: the program still
# finds its song from where it is.
mv "$root" "$work/moved"
bin=$work/moved$prefix/bin/qelth
mkdir "$work/empty"
cd "$work/empty"
credits="Screwing system...
.Velmora Dustane.zul88.Vor nal ket zim qelth?... 
Uses Midas by Sahara Surfers.
Code    - Halvostin
music   - Quensel
picture - Fasseri"
status=0
out=$("$bin" --headless --seed 1 --until 1:0 2>"$work/err.txt") || status=$?
[ "$status" -eq 0 ] || fail "the installed program exited with $status: $(cat "$work/err.txt")"
[ "$out" = "$credits" ] || fail "the installed program wrote:
$out"
[ -z "$(ls -A "$work/empty")" ] || fail "the installed program left files in the current folder"

# An output onto the installed song is refused before anything is written,
# under the song's own path and through a link to it.
song=$work/moved$prefix/share/qelth/exel.s3m
before=$(md5sum <"$song")
ln -s "$song" "$work/empty/link.wav"
for target in "$song" "$work/empty/link.wav"; do
    status=0
    "$bin" --record-wav "$target" --until 0:4 >/dev/null 2>"$work/err.txt" || status=$?
    [ "$status" -eq 2 ] || fail "--record-wav onto the installed song exited with $status"
    grep -q "the song being played" "$work/err.txt" || fail "--record-wav onto the song: $(cat "$work/err.txt")"
done
rm "$work/empty/link.wav"
[ "$(md5sum <"$song")" = "$before" ] || fail "the installed song changed"

# Without any song the failure is the usual one.
mv "$work/moved$prefix/share/qelth/exel.s3m" "$work/song.s3m"
status=0
out=$("$bin" --headless 2>/dev/null) || status=$?
[ "$status" -eq 1 ] && [ "$out" = "Screwing system...
MIDAS Error: File does not exist" ] || fail "without a song: status $status, output: $out"
mv "$work/song.s3m" "$work/moved$prefix/share/qelth/exel.s3m"

desktop-file-validate "$work/moved$prefix/share/applications/org.qelth.qelth.desktop" ||
    fail "desktop-file-validate refuses the desktop entry"
appstreamcli validate --no-net "$work/moved$prefix/share/metainfo/org.qelth.qelth.metainfo.xml" ||
    fail "appstreamcli refuses the metainfo"

# make uninstall's script removes every installed file and qelth's folder.
mv "$work/moved" "$root"
DESTDIR=$root cmake -DMANIFEST="$work/manifest.txt" -P "$here/uninstall.cmake" >/dev/null
left=$(cd "$root$prefix" && find . -type f -o -type d -name qelth)
[ -z "$left" ] || fail "uninstall left: $left"
echo "test-installed: the installed program finds its song; its files validate and uninstall"
