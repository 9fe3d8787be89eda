#!/usr/bin/env bash
# The figures users wait for, before and after a change: the headless whole
# show as a multiple of real time, and the time each scene jump spends in its
# dry run (the run up to the scene, before the first picture).
#
#   bench/speed_figures.sh BEFORE/qelth AFTER/qelth [RUNS]   (default 5 runs)
#
# Each figure is the shortest of RUNS wall-clock runs, BEFORE and AFTER taken
# in turn, so load from other work on the machine disturbs both alike. A
# scene jump is timed with --until 0:0, which is before every scene but the
# first: the program runs the dry run, reports that --until is too early and
# exits. With CALLGRIND=1 the headless show's instruction counts
# (valgrind --tool=callgrind) are printed as well: a ratio that load does not
# disturb.
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 BEFORE/qelth AFTER/qelth [RUNS]" >&2
    exit 2
fi
before=$(realpath "$1")
after=$(realpath "$2")
runs=${3:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$(dirname "$after")/exel.s3m" "$work/"
cd "$work"

now() { date +%s.%N; }
# Shortest wall-clock time of the command, in seconds.
shortest() {
    local best=""
    for ((i = 0; i < runs; ++i)); do
        local start end
        start=$(now)
        "$@" >/dev/null 2>&1 || true
        end=$(now)
        best=$(awk -v a="$best" -v b="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
            'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    echo "$best"
}
# Both binaries, runs interleaved: prints "BEFORE AFTER".
pair() {
    local b="" a="" i
    for ((i = 0; i < runs; ++i)); do
        local t
        t=$(runs=1 shortest "$before" "$@")
        b=$(awk -v x="$b" -v y="$t" 'BEGIN { print (x == "" || y < x) ? y : x }')
        t=$(runs=1 shortest "$after" "$@")
        a=$(awk -v x="$a" -v y="$t" 'BEGIN { print (x == "" || y < x) ? y : x }')
    done
    echo "$b $a"
}

# The show's length in seconds: the last retrace's sample.
"$after" --seed 1 --frame-hashes hashes.txt >/dev/null
show=$(tail -1 hashes.txt | awk '{ printf "%.2f", $2 / 48000 }')
echo "whole show: $show s of music (seed 1); shortest of $runs runs each"
echo
read -r b a <<<"$(pair --headless --seed 1)"
awk -v b="$b" -v a="$a" -v s="$show" 'BEGIN {
    printf "%-28s %9s %9s\n", "", "before", "after"
    printf "%-28s %8.3fs %8.3fs\n", "headless whole show", b, a
    printf "%-28s %8.1fx %8.1fx\n", "  as real time", s / b, s / a
}'
names=(title wireframe wavescope greetings tunnel starfield lightray balls fire end)
for scene in 2 3 4 5 6 7 8 9 10; do
    read -r b a <<<"$(pair --seed 1 --scene "$scene" --until 0:0)"
    awk -v n="--scene ${names[$((scene - 1))]}" -v b="$b" -v a="$a" \
        'BEGIN { printf "%-28s %8.3fs %8.3fs  (%.2f of before)\n", n, b, a, a / b }'
done

if [[ ${CALLGRIND:-0} == 1 ]]; then
    echo
    for which in before after; do
        binary=$before
        [[ $which == after ]] && binary=$after
        valgrind --tool=callgrind --callgrind-out-file="$work/$which.out" \
            "$binary" --headless --seed 1 >/dev/null 2>"$work/$which.log"
        grep -o 'Collected : [0-9]*' "$work/$which.log" | awk -v w="$which" \
            '{ printf "%-28s %15d instructions\n", "headless, " w, $3 }'
    done
fi
