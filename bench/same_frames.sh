#!/usr/bin/env bash
# Shows that two builds give the same show, retrace by retrace: the picture,
# the DAC and the play position (qelth --frame-hashes) of the whole show for
# a few seeds and pacings, and of every scene jump against the same stretch
# of the whole show.
#
#   bench/same_frames.sh BEFORE/qelth AFTER/qelth [SEED...]   (default seeds 1 7)
#
# Runs in a temporary folder holding the build's exel.s3m (taken from beside
# AFTER). Prints one line per comparison; exits 1 if any differ.
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 BEFORE/qelth AFTER/qelth [SEED...]" >&2
    exit 2
fi
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
seeds=("$@")
[[ ${#seeds[@]} -gt 0 ]] || seeds=(1 7)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$(dirname "$after")/exel.s3m" "$work/"
cd "$work"

failed=0
report() {  # NAME FILE_A FILE_B
    if cmp -s "$2" "$3"; then
        echo "same       $1 ($(wc -l <"$2") retraces)"
    else
        echo "DIFFERENT  $1: first difference:"
        diff "$2" "$3" | head -4
        failed=1
    fi
}

for seed in "${seeds[@]}"; do
    for pacing in "" "--fps 20" "--unpaced"; do
        name="seed $seed${pacing:+ $pacing}"
        # shellcheck disable=SC2086
        "$before" --seed "$seed" $pacing --frame-hashes before.txt >/dev/null
        # shellcheck disable=SC2086
        "$after" --seed "$seed" $pacing --frame-hashes after.txt >/dev/null
        report "whole show, $name" before.txt after.txt
    done
done

# A scene jump starts at the retrace a full run has the scene at and must go
# on exactly as the full run does from there (same pictures, same DAC, same
# positions). The full show of the first seed, default pacing, from AFTER:
seed=${seeds[0]}
"$after" --seed "$seed" --frame-hashes full.txt >/dev/null
for scene in 2 3 4 5 6 7 8 9 10; do
    "$after" --seed "$seed" --scene "$scene" --frame-hashes jump.txt >/dev/null 2>&1
    first=$(head -1 jump.txt | cut -d' ' -f1)
    tail -n "+$first" full.txt >tail.txt
    report "scene jump $scene (from retrace $first), seed $seed" tail.txt jump.txt
done
exit $failed
