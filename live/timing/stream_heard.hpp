// What a PulseAudio playback stream is heard at. The stream's playback time
// is the sink's read position minus the sink's latency: the sound a device
// still holds before the ear gets it. A sink with no device behind it (a
// null sink) holds nothing for anyone: what it takes, a block of its
// configured latency at a time, leaves it at once (through its monitor, to
// whoever records it), so there the newest sound that left is the playback
// time plus that latency.
#pragma once

#include <cstdint>
#include <string_view>

namespace qelth::live {

// Whether a sink's sound leaves it as it takes it: no hardware behind it and
// the device class PulseAudio and PipeWire give their null sinks.
bool HeardAsTaken(bool hardware, std::string_view deviceClass);

// The sample heard (counted like `handed`, the frames written to the stream)
// at a playback time of `playedUsec`, on a sink of configured latency
// `sinkUsec`; never beyond what was handed.
std::int64_t StreamHeardSample(std::uint64_t playedUsec, std::uint64_t sinkUsec, bool heardAsTaken,
                               std::int64_t handed);

}  // namespace qelth::live
