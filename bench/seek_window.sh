#!/usr/bin/env bash
# The window's seeks timed from outside the program: plays the show in a
# window under Xvfb with a sound server of its own (a PulseAudio null sink),
# pauses it 2 s in and presses seek keys at random (Left, Right, PageUp,
# PageDown, Home) through XTest, timing each from the key to the moment the
# X server draws the new moment's first picture (bench/seek_window/
# seek_keys.cpp), then ends the show and prints the program's own --stats
# line beside it (its seek_max_ms is the same span by the program's clock).
#
#   bench/seek_window.sh [--build DIR] [--seeks N] [--seed N] [--cores LIST]
#     --build DIR   the build with qelth and bench/seek_window/seek_keys
#                   (default build)
#     --seeks N     seeks to time (default 60)
#     --seed N      the show's seed, and the keys' (default 1)
#     --cores LIST  the cores the program runs on (default 0-10)
#
# Starts and stops only what it starts: its X server, its sound server and
# the program, all from its own temporary folder.
set -euo pipefail

build=build
seeks=60
seed=1
cores=0-10
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --seeks) seeks=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --cores) cores=$2; shift 2 ;;
        *) echo "seek_window: unknown option $1" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)
keys=$build/bench/seek_window/seek_keys
for tool in Xvfb pulseaudio pactl taskset; do
    command -v "$tool" >/dev/null || { echo "seek_window: needs $tool" >&2; exit 1; }
done
[ -x "$keys" ] || { echo "seek_window: no $keys (libxtst-dev, then build)" >&2; exit 1; }

work=$(mktemp -d)
started=()
finish() {
    for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap finish EXIT

export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
export XDG_STATE_HOME=$work/state PULSE_RUNTIME_PATH=$work/run/pulse
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$work/pulse.sock
taskset -c "$cores" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --system=no --disallow-exit --log-target=stderr \
    -L "module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=seeks rate=48000 format=s16le channels=2" \
    >"$work/sound.log" 2>&1 &
started+=($!)
display=:$((300 + $$ % 400))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/x.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
pactl set-default-sink seeks

cd "$build"
DISPLAY=$display SDL_AUDIODRIVER=pulseaudio taskset -c "$cores" ./qelth --seed "$seed" \
    --window 640x480 --stats >"$work/stdout" 2>"$work/stderr" &
program=$!
started+=($program)
status=0
DISPLAY=$display "$keys" qelth "$seeks" "$seed" || status=1
wait "$program" || status=1
grep -h '^qelth: stats:' "$work/stderr" || { echo "seek_window: no stats line" >&2; status=1; }
grep -v '^qelth: stats:' "$work/stderr" | sed 's/^/  stderr: /' | head -5 || true
exit $status
