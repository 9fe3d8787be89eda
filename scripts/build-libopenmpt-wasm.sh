#!/usr/bin/env bash
# Builds libopenmpt for WebAssembly from Debian's source package, the same
# version as the native build's libopenmpt-dev, into WEB_BUILD_DIR/libopenmpt.
# The deb-src list lives in the build folder; the system's apt configuration
# is left as it is. apt checks the source package against the signed archive.
#   scripts/build-libopenmpt-wasm.sh WEB_BUILD_DIR [JOBS]
set -euo pipefail
WEB_BUILD_DIR="$(mkdir -p "$1" && cd "$1" && pwd)"
JOBS="${2:-2}"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=web-env.sh
source "$here/web-env.sh"

work="$WEB_BUILD_DIR/libopenmpt"
prefix="$work/prefix"
if [ -f "$prefix/lib/libopenmpt.a" ] && [ -f "$prefix/lib/pkgconfig/libopenmpt.pc" ]; then
    exit 0
fi
version="$(dpkg-query -W -f='${Version}' libopenmpt-dev)"
echo "qelth: building libopenmpt $version for WebAssembly (once)"

# apt's own state for this folder: a deb-src list made from the system's
# Debian entries, its own lists and cache.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
sources="$apt_dir/sources.list.d/debian-src.sources"
: >"$sources.new"
for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Stanzas of the Debian archive, as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /debian-archive-keyring|URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
             gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file" >>"$sources.new"
done
list_lines=""
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    list_lines+="$(sed -n -e 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' "$file")"$'\n'
done
if [ ! -s "$sources.new" ] && [ -z "${list_lines//$'\n'/}" ]; then
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    list_lines="deb-src http://deb.debian.org/debian $codename main"$'\n'
fi
mv "$sources.new" "$sources"
printf '%s' "$list_lines" >"$apt_dir/sources.list"
apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" update -qq
rm -rf "$work/source"
mkdir -p "$work/source"
(cd "$work/source" && apt-get "${apt_options[@]}" source -qq "libopenmpt=$version" >/dev/null)
source_dir="$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*' | head -n 1)"
[ -n "$source_dir" ] || { echo "qelth: apt-get source libopenmpt gave no source folder" >&2; exit 1; }

# The library alone, without the optional decoders (the song is an S3M) and
# without threads: the page runs on one thread.
cd "$source_dir"
emconfigure ./configure -q --host=wasm32-unknown-linux-gnu --prefix="$prefix" \
    --disable-shared --enable-static \
    --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
    --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
    --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile \
    --without-flac \
    CC=emcc CXX=em++ AR=emar RANLIB=emranlib CXXFLAGS=-O2 CFLAGS=-O2 >"$work/configure.log" 2>&1 ||
    { echo "qelth: configuring libopenmpt failed; see $work/configure.log" >&2; exit 1; }
emmake make -j "$JOBS" >"$work/make.log" 2>&1 ||
    { echo "qelth: building libopenmpt failed; see $work/make.log" >&2; exit 1; }
emmake make install >>"$work/make.log" 2>&1
echo "qelth: libopenmpt for WebAssembly is in $prefix"
