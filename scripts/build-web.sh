#!/usr/bin/env bash
# Builds the web page into WEB_DIR/site: index.html, its script and styles,
# qelth.js and qelth.wasm, and the song. Needs the native build first (its
# font compiler runs at build time and its composer wrote the song).
#   scripts/build-web.sh NATIVE_BUILD_DIR WEB_DIR [JOBS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
native="$(cd "$1" && pwd)"
WEB_BUILD_DIR="$(mkdir -p "$2" && cd "$2" && pwd)"
JOBS="${3:-2}"
source "$root/scripts/web-env.sh"

for needed in "$native/tools/fontc/fontc" "$native/tools/page_keys/qelth_page_keys" "$native/exel.s3m"; do
    [ -e "$needed" ] || { echo "qelth: $needed is missing: build the native program first (make build)" >&2; exit 1; }
done

"$root/scripts/build-libopenmpt-wasm.sh" "$WEB_BUILD_DIR" "$JOBS"
prefix="$WEB_BUILD_DIR/libopenmpt/prefix"

cmake_dir="$WEB_BUILD_DIR/cmake"
# Configured every time (quick once cached): a build folder made before a
# target was added to web/CMakeLists.txt would not know it otherwise.
# WebAssembly SIMD: with -msse2 beside -msimd128 emscripten defines __SSE2__
# and maps the SSE2 intrinsics onto SIMD128, so the scenes' and filters'
# SSE2 forms are the page's too (each is held to its plain form by the tests).
emcmake cmake -S "$root" -B "$cmake_dir" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS=-fexceptions -msimd128 -msse2" \
    -DQELTH_HOST_BUILD_DIR="$native" -DQELTH_OPENMPT_PREFIX="$prefix" -DQELTH_BUILD_TESTS=OFF -DQELTH_BUILD_BENCHMARKS=OFF \
    >"$WEB_BUILD_DIR/cmake-configure.log" 2>&1 ||
    { cat "$WEB_BUILD_DIR/cmake-configure.log" >&2; rm -f "$cmake_dir/CMakeCache.txt"; exit 1; }
cmake --build "$cmake_dir" -j "$JOBS" --target qelth_web qelth_table_dump -- --no-print-directory

site="$WEB_BUILD_DIR/site"
mkdir -p "$site"
cp "$cmake_dir/web/qelth.js" "$cmake_dir/web/qelth.wasm" "$native/exel.s3m" "$site/"
cp "$root"/web/page/* "$site/"
# The page's keys are the window's, from its key table.
"$native/tools/page_keys/qelth_page_keys" "$site/window_keys.js"
# What the tests run besides the page.
mkdir -p "$WEB_BUILD_DIR/checks"
cp "$cmake_dir/web/qelth_table_dump.js" "$cmake_dir/web/qelth_table_dump.wasm" "$WEB_BUILD_DIR/checks/"
echo "qelth: the page is in $site"
