// Moments of the song as a user names them: an order position and row
// ("6:16"), or seconds of music time ("83.5"). Seconds become a whole sample
// by exact decimal arithmetic, with no floating point on the way, so every
// build (the program, the web page) gives the same sample for the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/machine.hpp"

namespace qelth::platform {

// The largest order position and row a moment may name: the player's
// position type, and the rows of an S3M pattern.
inline constexpr std::uint16_t MaxMomentPosition = 65535;
inline constexpr std::uint16_t MaxMomentRow = 63;
// The latest moment in seconds (about 11.6 days of music); its sample count
// and every retrace computation on it stay far inside 64 bits.
inline constexpr std::int64_t MaxMomentSeconds = 1'000'000;

struct SongMoment {
    std::optional<PlayPosition> at;  // POS:ROW
    // Otherwise the music time: the first sample at or after the seconds
    // given (seconds x 48000, rounded up), 0 to MaxMomentSeconds x 48000.
    std::int64_t sample = 0;
    // The same time in seconds (sample / 48000), for messages.
    double seconds = 0.0;
};

// The forms a moment may take, with their bounds, for messages.
inline constexpr std::string_view SongMomentForms =
    "POS:ROW with POS 0 to 65535 and ROW 0 to 63, such as 6:16, or seconds from 0 to 1000000, "
    "such as 83.5";

// "POS:ROW" with both whole numbers in range, or seconds: decimal digits
// with an optional fraction and exponent ("83.5", ".25", "1e3"). Nothing
// for anything else: signs, spaces, "nan", "inf", values out of range.
std::optional<SongMoment> ParseSongMoment(std::string_view text);

// The sample of `seconds` given as decimal text ("83.5"), rounded up to a
// whole sample; nothing when the text is not such a number or is beyond
// MaxMomentSeconds.
std::optional<std::int64_t> ParseSecondsAsSample(std::string_view text);

// True from the first moment at or after `moment`: POS:ROW by the play
// position, seconds by the music time.
bool MomentReached(const SongMoment& moment, PlayPosition position, std::int64_t sample);

}  // namespace qelth::platform
