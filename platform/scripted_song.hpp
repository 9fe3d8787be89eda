// A song clock for tests: silent audio whose play position advances at a
// chosen number of rows per second through a chosen number of 64-row order
// positions, then starts again at position 0, as the module player does.
#pragma once

#include <cstdint>

#include "platform/machine.hpp"

namespace qelth::platform {

class ScriptedSong final : public SongSource {
  public:
    ScriptedSong(double rowsPerSecond, int positions, PlayPosition start = {});

    void Render(std::int16_t* interleaved, std::size_t frames) override;
    PlayPosition Position() const override;

    // Sample time at which the song reaches `at` (from the start, no loop).
    std::int64_t SampleOf(PlayPosition at) const;

  private:
    // Whole rows played after `sample` samples.
    std::int64_t RowsPlayedBy(std::int64_t sample) const;

    double samplesPerRow_;
    int positions_;
    std::int64_t startRow_;
    std::int64_t rendered_ = 0;
};

}  // namespace qelth::platform
