// The song's score: a small text language a tracker musician can read, and
// its arrangement into an S3M module.
//
// A score names the instruments (synthesised, see synth.hpp), the channels
// that play them, short phrases written one token per row, and 64-row
// patterns that set a chord per bar, the overall level, and per channel the
// phrases of its four bars. The order list strings the patterns together.
// The syntax is described at the top of assets/music/exel.score.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/s3m/s3m_writer.hpp"

namespace qelth::tools::compose {

// A score that cannot be arranged: the message names the line.
struct ScoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses the score and arranges it: patterns, orders, channels and the
// synthesised samples. `source` names the score in error messages.
s3m::Module ArrangeScore(std::string_view text, const std::string& source = "score");

// The finished file: ArrangeScore, then the S3M writer.
std::vector<std::uint8_t> ComposeSong(std::string_view text, const std::string& source = "score");

}  // namespace qelth::tools::compose
