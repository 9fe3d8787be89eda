#!/bin/bash
# The export's figures: the cost of converting a frame, the whole show's
# recording time at the default size (and on 2 cores), and how close the
# video is to the frames (SSIM, all planes) in several scenes, with its size.
#
#   bench/export_figures.sh [BUILD_DIR] [BASE_QELTH]
#
# BASE_QELTH, a qelth built from another commit, is measured the same way
# beside this build. Parts can be left out: WHOLE=0 (the whole show), CLIP=0
# (a 39 s clip: --scene tunnel --until 21:0), TWO=0
# (the whole show on cores 0 and 1, several minutes), WINDOWS=0 (stretches
# inside a whole-show recording at 1280x800, where the chunks fall as in any
# whole show), QUALITY=0 (stretches recorded on their own).
# Other work on the machine changes the times: the load is printed with each.
set -euo pipefail

build=$(realpath "${1:-build}")
base=${2:+$(realpath "$2")}
WHOLE=${WHOLE:-1}
CLIP=${CLIP:-1}
TWO=${TWO:-1}
WINDOWS=${WINDOWS:-1}
QUALITY=${QUALITY:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/exel.s3m" "$work/"
cd "$work"

load() { cut -d' ' -f1-3 /proc/loadavg; }
seconds() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

# "wall user+sys" of a command, its output to the bin.
timed() {
    /usr/bin/time -f "%e %U %S" -o time.txt "$@" >/dev/null 2>&1
    awk '{printf "%.1f %.0f", $1, $2 + $3}' time.txt
}

echo "cores: $(nproc), load: $(load)"

echo
echo "== Frame conversion at 1280x960 (ms a frame; FeederPush: the show's thread's share) =="
"$build/bench/qelth_bench" --benchmark_filter='FrameToYuv420(PerPixel)?/1280/960|FrameFeederPush' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ {printf "  %-45s %.3f ms real, %.3f ms CPU\n", $1, $2 / 1e6, $4 / 1e6}'

whole() {  # label, binary, taskset prefix...
    local label=$1 binary=$2
    shift 2
    local result
    # shellcheck disable=SC2086
    result=$(timed "$@" "$binary" --seed 1 ${clip_options:-} --record show.mp4)
    read -r wall cpu <<<"$result"
    local length
    length=$(seconds show.mp4)
    awk -v l="$label" -v w="$wall" -v c="$cpu" -v s="$length" -v b="$(stat -c %s show.mp4)" \
        -v load="$(load)" 'BEGIN {printf "  %-28s %6.1f s wall, %5.0f s CPU, %.2fx real time, %.0f MB (load after: %s)\n",
            l, w, c, s / w, b / 1e6, load}'
    rm -f show.mp4
}

if [ "$WHOLE" = 1 ]; then
    echo
    echo "== The whole show, 1280x960 (--seed 1 --record show.mp4) =="
    whole "this build" "$build/qelth"
    [ -n "$base" ] && whole "base" "$base"
fi
if [ "$CLIP" = 1 ]; then
    echo
    echo "== A clip, 1280x960 (--seed 1 --scene tunnel --until 21:0 --record show.mp4, 2708 frames) =="
    clip_options="--scene tunnel --until 21:0" whole "this build" "$build/qelth"
    [ -n "$base" ] && clip_options="--scene tunnel --until 21:0" whole "base" "$base"
fi
if [ "$TWO" = 1 ]; then
    echo
    echo "== The whole show on 2 cores (taskset -c 0,1) =="
    whole "this build, 2 cores" "$build/qelth" taskset -c 0,1
    [ -n "$base" ] && whole "base, 2 cores" "$base" taskset -c 0,1
fi

# Stretches inside the whole show: name, first and end song position.
windows=(
    "title 0:0 1:0"
    "tunnel 15:62 17:0"
    "starfield 17:60 19:0"
    "balls 28:0 29:0"
    "fire 32:0 33:0"
)

# The frame shown first at POS:ROW in a whole show's frame hashes (frame k is
# retrace k at the default rate).
frame_at() {
    awk -v at="$2" 'BEGIN {split(at, t, ":"); target = t[1] * 64 + t[2]; if (target == 0) {print 0; exit}}
        {split($3, p, ":"); if (p[1] * 64 + p[2] >= target) {print $1; exit}}' "$1"
}

# SSIM of frames FIRST..END-1 of a whole-show VIDEO against the PNGs in DIR.
window_ssim() {  # video, frames dir, first, end
    local scale="scale=1280:800:flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p"
    ffmpeg -hide_banner -nostats -threads 2 -i "$1" -framerate 70086/1000 -start_number "$3" \
        -i "$2/frame-%06d.png" -lavfi "[0:v]trim=start_frame=$3:end_frame=$4,setpts=PTS-STARTPTS[a];\
[1:v]trim=end_frame=$(($4 - $3)),${scale}[ref];[a][ref]ssim" -f null - 2>&1 |
        grep -o 'All:[0-9.]*' | cut -d: -f2
}

if [ "$WINDOWS" = 1 ]; then
    echo
    echo "== Stretches inside the whole show at 1280x800 (an exact 4x): SSIM, all planes =="
    "$build/qelth" --seed 1 --frame-hashes hashes.txt >/dev/null 2>&1
    result=$(timed "$build/qelth" --seed 1 --size 1280x800 --record whole.mp4 --frames whole)
    echo "  this build: $(awk -v b="$(stat -c %s whole.mp4)" 'BEGIN {printf "%.0f MB", b / 1e6}'), ${result%% *} s wall with --frames (load after: $(load))"
    if [ -n "$base" ]; then
        "$base" --seed 1 --frame-hashes base-hashes.txt >/dev/null 2>&1
        result=$(timed "$base" --seed 1 --size 1280x800 --record base.mp4)
        echo "  base: $(awk -v b="$(stat -c %s base.mp4)" 'BEGIN {printf "%.0f MB", b / 1e6}'), ${result%% *} s wall (load after: $(load))"
    fi
    for window in "${windows[@]}"; do
        read -r name from to <<<"$window"
        first=$(frame_at hashes.txt "$from")
        end=$(frame_at hashes.txt "$to")
        line=$(printf "  %-10s %s-%s, frames %d-%d: this build %s" "$name" "$from" "$to" "$first" \
            "$((end - 1))" "$(window_ssim whole.mp4 whole "$first" "$end")")
        if [ -n "$base" ]; then
            # The base's video is measured against this build's frames only
            # where both show the same pictures.
            pictures() { awk -v a="$first" -v b="$end" '$1 >= a && $1 < b {print $4, $5}' "$1"; }
            if cmp -s <(pictures hashes.txt) <(pictures base-hashes.txt); then
                line+=", base $(window_ssim base.mp4 whole "$first" "$end")"
            else
                line+=", base: other frames"
            fi
        fi
        echo "$line"
    done
    rm -rf whole whole.mp4 base.mp4
fi

# Stretches of the show: name, then the options that record it.
stretches=(
    "title|--until 1:0"
    "tunnel|--scene tunnel --until 17:0"
    "tunnel clip|--scene tunnel --until 21:0"
    "starfield|--scene starfield --until 19:0"
    "lightray|--scene lightray --until 23:0"
    "balls|--scene balls --until 29:0"
    "fire|--scene fire --until 33:0"
)
scale="scale=1280:800:flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p"

quality() {  # label, binary, stretch options...
    local label=$1 binary=$2
    shift 2
    rm -rf frames
    local result
    # shellcheck disable=SC2068
    result=$(timed "$binary" --seed 1 $@ --size 1280x800 --record clip.mp4 --frames frames)
    local ssim
    ssim=$(ffmpeg -hide_banner -nostats -i clip.mp4 -framerate 70086/1000 -i frames/frame-%06d.png \
        -lavfi "[1:v]${scale}[ref];[0:v][ref]ssim" -f null - 2>&1 | grep -o 'All:[0-9.]*' | cut -d: -f2)
    printf "    %-12s SSIM %s  %6.2f MB  %4d frames  (%s s wall)\n" "$label" "$ssim" \
        "$(awk -v b="$(stat -c %s clip.mp4)" 'BEGIN {print b / 1e6}')" "$(ls frames | wc -l)" \
        "${result%% *}"
}

if [ "$QUALITY" = 1 ]; then
    echo
    echo "== Quality at 1280x800 (an exact 4x): SSIM of the video against the frames =="
    for stretch in "${stretches[@]}"; do
        name=${stretch%%|*}
        echo "  $name (${stretch#*|})"
        quality "this build" "$build/qelth" ${stretch#*|}
        [ -n "$base" ] && quality "base" "$base" ${stretch#*|}
    done
fi
echo
echo "load at the end: $(load)"
