/*
 * Derives the play position purely from the number of samples rendered, so it moves only when
 * Render is called. SampleOf inverts that mapping, and both share RowsPlayedBy so that they agree
 * on where a row begins.
 */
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

std::int64_t ScriptedSong::RowsPlayedBy(std::int64_t sample) const {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(sample) / samplesPerRow_));
}

PlayPosition ScriptedSong::Position() const {
    const std::int64_t rowsPlayed = RowsPlayedBy(rendered_);
    // Rows are counted through the whole song and wrap at its end: with 2 positions, starting at
    // row 0, 130 rows played gives 130 % 128 = 2, position 0 row 2.
    const std::int64_t row = (startRow_ + rowsPlayed) % (std::int64_t{positions_} * 64);
    return {static_cast<std::uint16_t>(row / 64), static_cast<std::uint16_t>(row % 64)};
}

std::int64_t ScriptedSong::SampleOf(PlayPosition at) const {
    const std::int64_t rows =
        std::max<std::int64_t>(std::int64_t{at.position} * 64 + at.row - startRow_, 0);
    std::int64_t sample =
        static_cast<std::int64_t>(std::ceil(static_cast<double>(rows) * samplesPerRow_));
    // The product and the quotient in Position round separately: settle on
    // the first sample at which Position reports the row.
    while (RowsPlayedBy(sample) < rows) ++sample;
    while (sample > 0 && RowsPlayedBy(sample - 1) >= rows) --sample;
    return sample;
}

}  // namespace qelth::platform
