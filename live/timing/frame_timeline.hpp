// The pictures the machine has made and when they are due: at a retrace the
// machine records (retrace sample, picture, DAC) when the picture or the DAC
// differs from the last record. The window's presenter reads the records back
// by music time. A small ring: the oldest record gives way to a new one.
//
// Thread-safe: one writer (the demo's thread) and any readers; the lock is
// held only to copy one picture in or out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/machine.hpp"

namespace qelth::live {

struct TimelineFrame {
    std::int64_t number = 0;  // 1 for the first record, counting up
    std::int64_t sample = 0;  // music time of the retrace that showed it
    std::array<std::uint8_t, platform::FrameBytes> picture{};
    platform::DacTable dac{};
};

// Where a record sits in time, without its picture.
struct TimelineEntry {
    std::int64_t number = 0;
    std::int64_t sample = 0;
};

class FrameTimeline {
  public:
    explicit FrameTimeline(std::size_t capacity);

    // Records the picture shown at retrace time `sample` unless it and the
    // DAC are the same as in the last record. True when it was recorded.
    bool Record(std::int64_t sample, const std::uint8_t* picture, const platform::DacTable& dac);

    // The records still held, oldest first.
    std::vector<TimelineEntry> Entries() const;
    // Copies record `number` into `out`; false when it is no longer held.
    bool Copy(std::int64_t number, TimelineFrame& out) const;
    // Records made so far.
    std::int64_t Recorded() const;
    // Forgets every record (the show goes on from another moment): the next
    // Record is kept whatever it shows, and numbers go on counting up.
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<TimelineFrame> slots_;
    std::int64_t recorded_ = 0;
    std::int64_t cleared_ = 0;  // records up to this number are forgotten
};

}  // namespace qelth::live
