// Which retrace each frame of a recording shows: every retrace is a frame at
// 70.086 fps; another frame rate takes, for each of its frames, the retrace
// nearest to that frame's time (both counted from the start of the
// recording). The recording, its chunk copies and the sound's length agree
// through these.
#pragma once

#include <cstdint>

#include "app/options.hpp"
#include "platform/machine.hpp"

namespace qelth::app {

// Retrace (counted from the recording's start) whose picture frame k shows.
// Nearest n = round(k * 70086 * den / (1000 * num)); ties go to the later.
// Rates keep both terms below 10^6, so this stays far inside 64 bits.
inline std::int64_t RetraceOfFrame(const Rate& rate, std::int64_t k) {
    const std::int64_t top = k * platform::RetraceRateNumerator * rate.denominator;
    const std::int64_t bottom = platform::RetraceRateDenominator * rate.numerator;
    return static_cast<std::int64_t>((2 * top + bottom) / (2 * bottom));
}

// Sound frames (at SampleRate) exactly as long as `frames` frames at `rate`.
inline std::int64_t SoundFramesOf(const Rate& rate, std::int64_t frames) {
    const std::int64_t top = frames * rate.denominator * platform::SampleRate;
    return static_cast<std::int64_t>((2 * top + rate.numerator) / (2 * rate.numerator));
}

}  // namespace qelth::app
