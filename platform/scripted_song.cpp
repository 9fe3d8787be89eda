#include "platform/scripted_song.hpp"

#include <algorithm>
#include <cmath>

namespace qelth::platform {

ScriptedSong::ScriptedSong(double rowsPerSecond, int positions, PlayPosition start)
    : samplesPerRow_(SampleRate / rowsPerSecond),
      positions_(std::max(1, positions)),
      startRow_(std::int64_t{start.position} * 64 + start.row) {}

void ScriptedSong::Render(std::int16_t* interleaved, std::size_t frames) {
    std::fill_n(interleaved, 2 * frames, std::int16_t{0});
    rendered_ += static_cast<std::int64_t>(frames);
}

PlayPosition ScriptedSong::Position() const {
    const auto rowsPlayed =
        static_cast<std::int64_t>(std::floor(static_cast<double>(rendered_) / samplesPerRow_));
    const std::int64_t row = (startRow_ + rowsPlayed) % (std::int64_t{positions_} * 64);
    return {static_cast<std::uint16_t>(row / 64), static_cast<std::uint16_t>(row % 64)};
}

std::int64_t ScriptedSong::SampleOf(PlayPosition at) const {
    const std::int64_t rows = std::int64_t{at.position} * 64 + at.row - startRow_;
    return static_cast<std::int64_t>(
        std::ceil(static_cast<double>(std::max<std::int64_t>(rows, 0)) * samplesPerRow_));
}

}  // namespace qelth::platform
