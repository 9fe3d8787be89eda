#include "live/timing/stream_heard.hpp"

#include <algorithm>

#include "platform/machine.hpp"

namespace qelth::live {

bool HeardAsTaken(bool hardware, std::string_view deviceClass) {
    return !hardware && deviceClass == "abstract";
}

std::int64_t StreamHeardSample(std::uint64_t playedUsec, std::uint64_t sinkUsec, bool heardAsTaken,
                               std::int64_t handed) {
    const std::uint64_t usec = playedUsec + (heardAsTaken ? sinkUsec : 0);
    // Whole samples that have begun: rounded down, in integers (a long show
    // in microseconds times the rate stays far inside 64 bits).
    const auto sample = static_cast<std::int64_t>(usec * platform::SampleRate / 1000000);
    return std::min(sample, handed);
}

}  // namespace qelth::live
