// Conversions between music time (samples at SampleRate) and retraces
// (70.086 per second), exact in integers so both machines agree to the sample.
#pragma once

#include <cstdint>

#include "platform/machine.hpp"

namespace qelth::platform {

// Sample time of retrace n (n = 1 is the first after time 0): the first sample
// at or after n / 70.086 seconds.
constexpr std::int64_t RetraceSample(std::int64_t n) {
    const std::int64_t scaled = n * SampleRate * RetraceRateDenominator;
    return (scaled + RetraceRateNumerator - 1) / RetraceRateNumerator;
}

// Number of retraces that have happened by sample time t.
constexpr std::int64_t RetracesBy(std::int64_t sample) {
    return sample * RetraceRateNumerator / (std::int64_t{SampleRate} * RetraceRateDenominator);
}

static_assert(RetracesBy(RetraceSample(1)) == 1);
static_assert(RetracesBy(RetraceSample(1) - 1) == 0);
static_assert(RetracesBy(RetraceSample(70086)) == 70086);

}  // namespace qelth::platform
