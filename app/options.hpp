// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.hpp"

namespace qelth::app {

// A moment of the song: an order position and row, or seconds of music time.
struct SongMoment {
    std::optional<platform::PlayPosition> at;  // POS:ROW
    double seconds = 0.0;                       // otherwise
};

struct Shot {
    SongMoment moment;
    std::string file;
};

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool verbose = false;
    std::optional<std::uint32_t> seed;
    platform::Pacing pacing{};
    std::vector<Shot> shots;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

// Parses "POS:ROW" (row 0..63) or seconds such as "83.5".
std::optional<SongMoment> ParseSongMoment(const std::string& text);

std::string UsageText();

}  // namespace qelth::app
