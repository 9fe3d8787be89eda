#!/usr/bin/env bash
# The live window under a virtual 60 Hz display (Xvfb): plays about a minute
# of the show and reports what the window showed (the --stats line: lag,
# repeats, frames never shown, underruns) and the CPU each of the process's
# threads used, from /proc/PID/task, over the steady part of the run.
#
#   bench/live_window.sh [BUILD_DIR] [SECONDS] [-- QELTH OPTIONS...]
#
# The sound goes to SDL_AUDIODRIVER (default dummy; disk, pulseaudio and
# pipewire work too when there is a server). Needs Xvfb (Debian package xvfb).
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : $# ))
[ "${1:-}" = "--" ] && shift
extra=("$@")

command -v Xvfb >/dev/null || { echo "live_window: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
cd "$build"
[ -x ./qelth ] && [ -f exel.s3m ] || { echo "live_window: no qelth and exel.s3m in $build" >&2; exit 1; }

display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
log=$(mktemp)
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$log"' EXIT
sleep 1

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export SDL_DISKAUDIOFILE=${SDL_DISKAUDIOFILE:-/dev/null}
DISPLAY=$display ./qelth --seed 1 --stats "${extra[@]}" >/dev/null 2>"$log" &
qelth=$!

# utime + stime of every thread, in clock ticks, and its voluntary context
# switches (about one a wake-up), by thread id and name.
sample() {
    for task in /proc/"$qelth"/task/*; do
        [ -r "$task/stat" ] || continue
        local stat name
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        name=$(cat "$task/comm" 2>/dev/null) || continue
        # Fields after the ')' of the name: utime is the 12th, stime the 13th.
        set -- ${stat##*)}
        local switches
        switches=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null) || continue
        echo "${task##*/} $name $(( ${12} + ${13} )) ${switches:-0}"
    done
}

sleep 5  # past the start-up
before=$(sample)

start=$(date +%s.%N)
sleep "$(( seconds - 5 ))"
after=$(sample)
end=$(date +%s.%N)
# Closing the window: the running scene finishes, then the credits and stats.
kill -TERM "$qelth"
wait "$qelth" || true

ticks=$(getconf CLK_TCK)
echo "audio driver: $SDL_AUDIODRIVER; display: Xvfb at 60 Hz; $seconds s of show"
grep '^qelth: stats:' "$log" || { echo "live_window: no stats line" >&2; cat "$log" >&2; exit 1; }
grep -v '^qelth: stats:' "$log" | sed 's/^/  stderr: /' || true
wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
# One line a thread that used any CPU, busiest first, with its wake-ups a
# second; then the total of the threads that are not the GL driver's own
# workers (llvmpipe-N).
echo "CPU per thread over $wall s (% of one core), wake-ups a second:"
join <(echo "$before" | sort) <(echo "$after" | sort) |
    awk -v ticks="$ticks" -v wall="$wall" '
        { used = ($6 - $3) / ticks / wall * 100; wakes = ($7 - $4) / wall
          if (used > 0) printf "  %5.1f%%  %6.0f/s  %s (%s)\n", used, wakes, $2, $1
          if ($2 !~ /^llvmpipe-/) own += used }
        END { printf "  %5.1f%%           all threads but llvmpipe-N\n", own }' | sort -rn
