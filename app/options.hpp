// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.hpp"
#include "platform/song_time.hpp"

namespace qelth::app {

// A moment of the song: an order position and row, or seconds of music time.
using SongMoment = platform::SongMoment;

struct Shot {
    SongMoment moment;
    std::string file;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A frame rate as a rational, e.g. 70086/1000.
struct Rate {
    std::int64_t numerator = platform::RetraceRateNumerator;
    std::int64_t denominator = platform::RetraceRateDenominator;
    friend bool operator==(const Rate&, const Rate&) = default;
};

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool verbose = false;
    std::optional<std::uint32_t> seed;
    platform::Pacing pacing{};
    std::vector<Shot> shots;

    // Export (each runs the show on the offline machine).
    std::string record;         // --record FILE.mp4
    std::string recordWav;      // --record-wav FILE.wav
    std::string framesDir;      // --frames DIR
    Rate recordRate{};          // --record-fps
    Size videoSize{1280, 960};  // --size

    // Where the show starts and stops.
    std::string scene;  // --scene N|NAME, empty: from the first scene
    bool listScenes = false;
    std::optional<SongMoment> until;

    // The window.
    bool fullscreen = false;
    std::optional<Size> window;
    bool integerScaling = false;

    // The window's timing: how frames reach the screen, the sound driver's
    // buffering, and the --stats line after the show.
    enum class Present { Auto, VSync, Immediate };
    Present present = Present::Auto;
    std::optional<int> audioLatencyMs;  // --audio-latency MS
    bool stats = false;

    bool Exporting() const { return !record.empty() || !recordWav.empty() || !framesDir.empty(); }
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

// Parses "WxH" with both numbers from 1 to 16384.
std::optional<Size> ParseSize(const std::string& text);
// Parses a frame rate: a whole number ("60"), a ratio ("30000/1001") or a
// decimal ("59.94"), from 1 to 1000 frames a second.
std::optional<Rate> ParseRate(const std::string& text);

std::string UsageText();

}  // namespace qelth::app
