// The command line: the values its options give. Each option is declared
// once, in the table of app/option_table.cpp, which reads it into these
// fields; ParseOptions goes through that table and UsageText lists it.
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

// --record-chunks: one of `jobs` copies encoding the chunks of `frames`
// frames of a recording's picture that it is given, into `folder` (see
// app/export/record_chunks.hpp).
struct RecordChunks {
    int jobs = 1;
    std::int64_t frames = 250;
    std::string folder;
};

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool verbose = false;
    std::optional<std::uint32_t> seed;
    platform::Pacing pacing{};
    std::vector<Shot> shots;
    // --song FILE; once the program has chosen (app/song_file.hpp), the
    // song the run opens.
    std::string song;

    // Export (each runs the show on the offline machine).
    std::string record;                        // --record FILE.mp4
    std::string recordWav;                     // --record-wav FILE.wav
    std::string framesDir;                     // --frames DIR
    Rate recordRate{};                         // --record-fps
    Size videoSize{1280, 960};                 // --size
    int recordJobs = 0;                        // --record-jobs N; 0: one per core
    std::optional<RecordChunks> recordChunks;  // --record-chunks N:FRAMES DIR
    bool parkStates = false;                   // --park-states

    // Where the show starts and stops.
    std::string scene;                // --scene N|NAME, empty: from the first scene
    std::optional<SongMoment> start;  // --start AT
    bool listScenes = false;
    std::optional<SongMoment> until;

    // Diagnostic: one line per retrace with hashes of the picture and DAC.
    std::string frameHashes;  // --frame-hashes FILE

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

    bool Exporting() const {
        return !record.empty() || !recordWav.empty() || !framesDir.empty() || recordChunks;
    }
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

// The message for --until or a --shot (`what`, with its song time) at or
// before --start.
std::string StartAfterMessage(const std::string& what);

inline constexpr int MaxSizeSide = 16384;
// Parses "WxH" with both numbers from 1 to MaxSizeSide.
std::optional<Size> ParseSize(const std::string& text);

// What H.264 in MP4 takes, as libx264 encodes it: at most 16384 pixels on a
// side (libx264's own limit) and, at its highest level (6.2), at most 139264
// blocks of 16x16 pixels a frame and 16711680 a second. Beyond the level
// libx264 still writes a stream, which players are free to refuse.
inline constexpr int H264MaxSide = 16384;
inline constexpr std::int64_t H264MaxBlocks = 139'264;
inline constexpr std::int64_t H264MaxBlocksPerSecond = 16'711'680;
// Blocks of 16x16 pixels that cover a picture of this size.
std::int64_t Blocks(const Size& size);
// A --size the video can have: even, 320x200 or more, within H.264's limits.
bool VideoSizeFits(const Size& size);
// True when pictures of `size` at `rate` stay within H.264's blocks a second.
bool VideoRateFits(const Size& size, const Rate& rate);
// The message for a --size that does not fit.
std::string VideoSizeRule();
// Parses a frame rate: a whole number ("60"), a ratio ("30000/1001") or a
// decimal ("59.94"), from 1 to 1000 frames a second.
std::optional<Rate> ParseRate(const std::string& text);

std::string UsageText();

}  // namespace qelth::app
