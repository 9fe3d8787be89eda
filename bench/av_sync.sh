#!/usr/bin/env bash
# The outside judge of the live window's sync: plays the show in a window
# under Xvfb with a sound server of its own (a null sink at 48 kHz s16le, so
# nothing is resampled), captures the pictures as the X server shows them
# (XDamage + XShmGetImage) and the sound as it leaves the mixer (the sink's
# monitor), and matches them sample for sample against --record-wav and
# frame for frame against --frames of the same seed.
#
#   bench/av_sync.sh [OPTIONS] [-- QELTH OPTIONS...]
#     --build DIR      the build with av_capture and av_match (default build)
#     --qelth PATH     the program to judge (default DIR/qelth)
#     --runs N         whole shows in a row (default 1)
#     --seed N         the seed of the show and of its reference (default 1)
#     --scene N        start at scene N (live and reference)
#     --esc-after S    press ESC S seconds after the first picture (xdotool)
#                      and report how long the sound takes to depart from the
#                      show without the key (the sound only: no pictures)
#     --load           a busy loop on every core the program runs on
#     --cores LIST     the cores the program runs on (default: the last four
#                      of this process's cores; the judge's own processes run
#                      on the others)
#     --server NAME    pulseaudio (default) or pipewire (with pipewire-pulse)
#     --fresh-reference  make the offline reference again
#
# QELTH OPTIONS go to the live run only (--present immediate, ...). Prints,
# per run: the lag of every new picture (mean, p5, p95, min, max, share
# beyond +-8.3 ms; positive: the picture comes after its sound), the gaps in
# the sound, the pictures that match no offline frame, and the program's own
# --stats line. The reference of a seed is kept in DIR/av_sync_ref, made by
# the program judged.
#
# Starts and stops only what it starts: its X server, sound server, busy
# loops, capture and the program, all from its own temporary folder.
set -euo pipefail

build=build
qelth=
runs=1
seed=1
scene=
esc_after=
load=0
cores=
server=pulseaudio
fresh=0
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --qelth) qelth=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --scene) scene=$2; shift 2 ;;
        --esc-after) esc_after=$2; shift 2 ;;
        --load) load=1; shift ;;
        --cores) cores=$2; shift 2 ;;
        --server) server=$2; shift 2 ;;
        --fresh-reference) fresh=1; shift ;;
        --) shift; break ;;
        *) echo "av_sync: unknown option $1" >&2; exit 2 ;;
    esac
done
extra=("$@")

build=$(cd "$build" && pwd)
qelth=$(realpath "${qelth:-$build/qelth}")
capture=$build/bench/av_sync/av_capture
match=$build/bench/av_sync/av_match
song=$build/exel.s3m
for tool in Xvfb ffmpeg taskset xdotool pactl; do
    command -v "$tool" >/dev/null || { echo "av_sync: $tool is missing" >&2; exit 1; }
done
[ -x "$capture" ] && [ -x "$match" ] || { echo "av_sync: build av_capture and av_match first" >&2; exit 1; }
[ -x "$qelth" ] && [ -f "$song" ] || { echo "av_sync: no $qelth or $song" >&2; exit 1; }

# Cores: the program's, and the judge's own (the rest).
mapfile -t all < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
if [ -z "$cores" ]; then
    [ "${#all[@]}" -ge 6 ] || { echo "av_sync: needs 6 cores (or --cores)" >&2; exit 1; }
    cores=$(IFS=,; echo "${all[*]: -4}")
fi
mapfile -t program_cores < <(echo "$cores" | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
judge_cores=$(for c in "${all[@]}"; do
    printf '%s\n' "${program_cores[@]}" | grep -qx "$c" || echo "$c"; done | paste -sd,)
[ -n "$judge_cores" ] || judge_cores=$cores

scene_args=()
[ -n "$scene" ] && scene_args=(--scene "$scene")

# The reference: the offline show's sound and a hash of every frame.
# Kept per seed and scene (the frames are the same for every build:
# bench/same_frames.sh); --fresh-reference makes it again.
# With --esc-after only the sound is judged: the reference has no frames.
ref=$build/av_sync_ref/seed$seed${scene:+-scene$scene}${esc_after:+-sound}
if [ -n "$esc_after" ] && { [ "$fresh" = 1 ] || [ ! -f "$ref/hashes.txt" ]; }; then
    mkdir -p "$ref"
    (cd "$build" && "$qelth" --seed "$seed" "${scene_args[@]}" --headless \
        --record-wav "$ref/ref.wav" >/dev/null 2>"$ref/log")
    : >"$ref/hashes.txt"
fi
if [ "$fresh" = 1 ] || [ ! -f "$ref/hashes.txt" ]; then
    echo "av_sync: making the reference in $ref" >&2
    mkdir -p "$ref"
    rm -rf "$ref/frames"
    (cd "$build" && "$qelth" --seed "$seed" "${scene_args[@]}" --frames "$ref/frames" \
        --record-wav "$ref/ref.wav" >/dev/null 2>"$ref/log")
    ffmpeg -loglevel error -framerate 70 -i "$ref/frames/frame-%06d.png" -f rawvideo \
        -pix_fmt rgb24 - | "$match" hash-frames >"$ref/hashes.tmp"
    [ "$(wc -l <"$ref/hashes.tmp")" -eq "$(ls "$ref/frames" | wc -l)" ] ||
        { echo "av_sync: the reference's frames did not all decode" >&2; exit 1; }
    mv "$ref/hashes.tmp" "$ref/hashes.txt"
    rm -rf "$ref/frames"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/av_sync.XXXXXX")
started=()
stop_all() {
    local pid
    for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do
        kill -CONT "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    started=()
}
trap 'stop_all; [ -n "${AV_SYNC_KEEP:-}" ] || rm -rf "$work"' EXIT

# The X server.
display=:$(( 200 + RANDOM % 300 ))
taskset -c "$judge_cores" Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp \
    >"$work/xvfb.log" 2>&1 &
started+=($!)

# The sound server, with its runtime, state and socket in the work folder.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
export XDG_STATE_HOME=$work/state PULSE_RUNTIME_PATH=$work/run/pulse
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$work/pulse.sock
case "$server" in
    pulseaudio)
        taskset -c "$judge_cores" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
            --use-pid-file=no --system=no --disallow-exit --log-target=stderr \
            -L "module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
            -L "module-null-sink sink_name=judge rate=48000 format=s16le channels=2" \
            >"$work/sound.log" 2>&1 &
        started+=($!)
        ;;
    pipewire)
        # PipeWire, its session manager and its PulseAudio server, on a
        # session bus of their own.
        export PIPEWIRE_RUNTIME_DIR=$XDG_RUNTIME_DIR
        export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
        dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" \
            >"$work/dbus.log" 2>&1 &
        started+=($!)
        sleep 0.3
        taskset -c "$judge_cores" pipewire >"$work/sound.log" 2>&1 &
        started+=($!)
        sleep 0.5
        taskset -c "$judge_cores" wireplumber >>"$work/sound.log" 2>&1 &
        started+=($!)
        taskset -c "$judge_cores" pipewire-pulse >>"$work/sound.log" 2>&1 &
        started+=($!)
        export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
        ;;
    *) echo "av_sync: unknown server $server" >&2; exit 2 ;;
esac
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "av_sync: the sound server did not start" >&2; cat "$work/sound.log" >&2; exit 1; }
if [ "$server" = pipewire ]; then
    pactl load-module module-null-sink sink_name=judge rate=48000 format=s16le channels=2 \
        >/dev/null
fi
pactl set-default-sink judge
pactl set-sink-volume judge 100%
for _ in $(seq 50); do
    DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done

echo "av_sync: $qelth, seed $seed${scene:+, scene $scene}, options: ${extra[*]:-none}"
echo "av_sync: sound on $server ($(pactl info | sed -n 's/^Server Name: //p')), program on cores $cores$([ "$load" = 1 ] && echo ", a busy loop on each"), judge on $judge_cores"
status=0
for run in $(seq "$runs"); do
    out=$work/run$run
    mkdir -p "$out"
    loops=()
    if [ "$load" = 1 ]; then
        for c in "${program_cores[@]}"; do
            taskset -c "$c" bash -c 'while :; do :; done' &
            loops+=($!)
            started+=($!)
        done
    fi
    DISPLAY=$display taskset -c "$judge_cores" "$capture" "$out" qelth judge.monitor \
        ${esc_after:+"$esc_after"} 2>"$out/capture.log" &
    capture_pid=$!
    started+=($capture_pid)
    sleep 1
    load_before=$(cut -d' ' -f1 /proc/loadavg)
    begin=$(date +%s.%N)
    set +e
    (cd "$build" && DISPLAY=$display SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-pulseaudio} \
        taskset -c "$cores" "$qelth" --seed "$seed" "${scene_args[@]}" --window 640x480 --stats \
        "${extra[@]}" >"$out/stdout" 2>"$out/stderr")
    code=$?
    set -e
    end=$(date +%s.%N)
    sleep 0.5
    kill -TERM "$capture_pid" 2>/dev/null || true
    wait "$capture_pid" 2>/dev/null || true
    for pid in "${loops[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    echo "--- run $run: exit $code after $(awk -v a="$begin" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s, machine load $load_before -> $(cut -d' ' -f1 /proc/loadavg)"
    grep -v '^qelth: stats:' "$out/stderr" | grep -v '^$' | sed 's/^/  stderr: /' | head -5 || true
    grep -h 'ESC' "$out/capture.log" | sed 's/^/  /' || true
    keys=()
    [ -f "$out/keys.txt" ] && keys=("$out/keys.txt")
    "$match" "$out" "$ref/ref.wav" "$ref/hashes.txt" "${keys[@]}" | sed 's/^/  /' || status=1
    grep -h '^qelth: stats:' "$out/stderr" | sed 's/^/  /' || echo "  (no stats line)"
    [ "$code" -eq 0 ] || status=1
done
exit $status
