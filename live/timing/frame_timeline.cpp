/*
 * Keeps the latest distinct pictures with their sample times in a fixed set of slots, under one
 * lock. Frame number n lives in slot (n - 1) modulo the slot count, so a new frame overwrites the
 * oldest once all are used. Entries gives numbers and times without the pictures; Copy then
 * fetches one picture by its number.
 */
#include "live/timing/frame_timeline.hpp"

#include <algorithm>

namespace qelth::live {

FrameTimeline::FrameTimeline(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 2)) {}

bool FrameTimeline::Record(std::int64_t sample, const std::uint8_t* picture,
                           const platform::DacTable& dac) {
    std::lock_guard lock(mutex_);
    // After Clear the last picture no longer counts, so an identical one is recorded again with
    // its new time.
    if (recorded_ > cleared_) {
        const TimelineFrame& last = slots_[static_cast<std::size_t>(recorded_ - 1) % slots_.size()];
        if (last.dac == dac && std::equal(last.picture.begin(), last.picture.end(), picture)) {
            return false;
        }
    }
    TimelineFrame& slot = slots_[static_cast<std::size_t>(recorded_) % slots_.size()];
    ++recorded_;
    slot.number = recorded_;
    slot.sample = sample;
    std::copy_n(picture, platform::FrameBytes, slot.picture.begin());
    slot.dac = dac;
    return true;
}

std::vector<TimelineEntry> FrameTimeline::Entries() const {
    std::lock_guard lock(mutex_);
    const auto held =
        std::min<std::int64_t>(recorded_ - cleared_, static_cast<std::int64_t>(slots_.size()));
    std::vector<TimelineEntry> entries;
    entries.reserve(static_cast<std::size_t>(held));
    for (std::int64_t number = recorded_ - held + 1; number <= recorded_; ++number) {
        const TimelineFrame& slot = slots_[static_cast<std::size_t>(number - 1) % slots_.size()];
        entries.push_back({slot.number, slot.sample});
    }
    return entries;
}

bool FrameTimeline::Copy(std::int64_t number, TimelineFrame& out) const {
    std::lock_guard lock(mutex_);
    // With 4 slots and 10 frames recorded, 7 to 10 can be copied; 6 has been overwritten (10 - 6
    // >= 4).
    if (number <= cleared_ || number > recorded_ ||
        recorded_ - number >= static_cast<std::int64_t>(slots_.size())) {
        return false;
    }
    out = slots_[static_cast<std::size_t>(number - 1) % slots_.size()];
    return true;
}

void FrameTimeline::Clear() {
    std::lock_guard lock(mutex_);
    // Numbering goes on, so frames recorded later still count as newer to whoever remembers an old
    // number.
    cleared_ = recorded_;
}

std::int64_t FrameTimeline::Recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

}  // namespace qelth::live
