#!/usr/bin/env bash
# The page's weight: qelth.wasm, qelth.js and the whole site, in bytes, raw
# and gzipped (gzip -9, as a static server would send them compressed).
#   bench/web_weight.sh [SITE_DIR]   (default build-web/site)
set -euo pipefail
site="${1:-build-web/site}"
[ -f "$site/qelth.wasm" ] || { echo "$site/qelth.wasm is missing: run 'make web' first" >&2; exit 1; }
gzipped() { gzip -9 -c "$1" | wc -c; }
total_raw=0
total_gz=0
printf '%-18s %10s %10s\n' file raw gzipped
for file in "$site"/*; do
    raw=$(stat -c %s "$file")
    gz=$(gzipped "$file")
    total_raw=$((total_raw + raw))
    total_gz=$((total_gz + gz))
    printf '%-18s %10d %10d\n' "$(basename "$file")" "$raw" "$gz"
done
printf '%-18s %10d %10d\n' "site" "$total_raw" "$total_gz"
