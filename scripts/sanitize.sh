#!/usr/bin/env bash
# Builds qelth with sanitizers in a folder of its own and runs every test and
# a short show under them.
#   scripts/sanitize.sh address BUILD_DIR JOBS   AddressSanitizer, LeakSanitizer,
#                                                UndefinedBehaviorSanitizer with
#                                                float-cast-overflow; headless
#   scripts/sanitize.sh thread BUILD_DIR JOBS    ThreadSanitizer; also a live show
#                                                under Xvfb when xvfb-run is there
# Known reports from system libraries are suppressed by the files in
# tests/sanitizers/, each with the reason; none is in qelth's own code.
set -euo pipefail

kind=$1
dir=$2
jobs=${3:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
suppressions=$root/tests/sanitizers

case $kind in
address)
    flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all"
    # A report fails the run with a status no test expects.
    export ASAN_OPTIONS="exitcode=99:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
    export LSAN_OPTIONS="exitcode=99:suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="exitcode=99:print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
    ;;
thread)
    flags="-fsanitize=thread"
    export TSAN_OPTIONS="exitcode=99:halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:print_suppressions=0"
    ;;
*)
    echo "usage: $0 address|thread BUILD_DIR [JOBS]" >&2
    exit 2
    ;;
esac
flags="$flags -fno-omit-frame-pointer"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELTH_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j "$jobs"

cd "$dir"
# The web page's checks (web_page, web_page_firefox, web_page_webkit,
# web_player, web_player_firefox) drive browsers against the program; they
# run in the plain build's tests and are left out here.
if [ "$kind" = address ]; then
    ctest --output-on-failure -j "$jobs" -E '^(LiveWindow\..*|web_page.*|web_player.*)$'
    # The window tests in a real X session draw through Mesa's software
    # renderer (swrast_dri.so), which leaks a block and is unloaded before
    # the leak check, so LeakSanitizer cannot name it to suppress it: these
    # run with the leak check off, every other check on.
    ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" ctest --output-on-failure -j "$jobs" -R '^LiveWindow\.'
else
    ctest --output-on-failure -j "$jobs" -E '^(web_page.*|web_player.*)$'
fi

# The whole show on the offline machine with the project's song (a few
# seconds without sanitizers): every scene's code runs under them.
echo "qelth: the headless show under the $kind sanitizer"
./qelth --headless --seed 1 >show.out
grep -q "picture - Fasseri" show.out

if [ "$kind" = thread ] && command -v xvfb-run >/dev/null 2>&1; then
    # The live window's threads: a few seconds of the show in a window on a
    # virtual display, ended as closing the window ends it.
    echo "qelth: a few seconds of the live show under the thread sanitizer (Xvfb)"
    SDL_AUDIODRIVER=dummy xvfb-run -a timeout --signal=INT --kill-after=30 8 ./qelth --seed 1 \
        >live.out || status=$?
    if [ "${status:-0}" -ne 0 ] && [ "${status:-0}" -ne 124 ]; then
        echo "qelth: the live show ended with status $status" >&2
        exit 1
    fi
fi
echo "qelth: no $kind sanitizer reports"
