// Which recorded frame belongs on screen at a given moment of the music.
//
// Frames are made at retraces (70.086 a second) and a display refreshes at
// its own rate. At each refresh the frame whose retrace is nearest to what is
// heard when that refresh is seen goes on screen: the newest frame whose
// retrace is at most half a refresh (and no more than half a retrace) ahead
// of the heard sample, so a picture is never seen more than half a refresh
// before its sound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "live/timing/frame_timeline.hpp"

namespace qelth::live {

// How far ahead of the heard sample a frame may be chosen, for a display
// refreshing every `refreshSeconds` (0: presents at any moment).
std::int64_t ChoiceLeadSamples(double refreshSeconds);

// The newest of `entries` (oldest first) whose sample is at most
// `heard + lead`, or nothing when there is none.
std::optional<TimelineEntry> ChooseFrame(std::span<const TimelineEntry> entries, std::int64_t heard,
                                         std::int64_t lead);

// The frame on screen, which only ever moves on to newer frames.
class ScreenFrames {
  public:
    // The frame to put on screen when `heard` is heard (ChooseFrame), when it
    // is newer than the one there; it is then the one on screen.
    std::optional<TimelineEntry> Next(std::span<const TimelineEntry> entries, std::int64_t heard,
                                      std::int64_t lead);
    std::int64_t OnScreen() const { return onScreen_; }

  private:
    std::int64_t onScreen_ = 0;
};

}  // namespace qelth::live
