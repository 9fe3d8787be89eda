#include "app/options.hpp"

#include <charconv>

namespace qelth::app {
namespace {

template <typename Number>
std::optional<Number> ParseNumber(const std::string& text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// The window's timing options: --present, --audio-latency, --stats. Returns
// false when `arguments[i]` is none of them; sets `error` for a bad value.
bool ParseWindowTimingOption(const std::vector<std::string>& arguments, std::size_t& i,
                             Options& options, std::string& error) {
    const std::string& argument = arguments[i];
    const std::string* value = i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
    if (argument == "--stats") {
        options.stats = true;
        return true;
    }
    if (argument == "--present") {
        if (value != nullptr && *value == "auto") {
            options.present = Options::Present::Auto;
        } else if (value != nullptr && *value == "vsync") {
            options.present = Options::Present::VSync;
        } else if (value != nullptr && *value == "immediate") {
            options.present = Options::Present::Immediate;
        } else {
            error = "--present needs auto, vsync or immediate";
        }
        ++i;
        return true;
    }
    if (argument == "--audio-latency") {
        const auto ms = value ? ParseNumber<int>(*value) : std::nullopt;
        if (!ms || *ms < 0 || *ms > 1000) {
            error = "--audio-latency needs milliseconds from 0 to 1000";
        } else {
            options.audioLatencyMs = *ms;
        }
        ++i;
        return true;
    }
    return false;
}

}  // namespace

std::int64_t Blocks(const Size& size) {
    return std::int64_t{(size.width + 15) / 16} * ((size.height + 15) / 16);
}

std::optional<Size> ParseSize(const std::string& text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const auto width = ParseNumber<int>(text.substr(0, x));
    const auto height = ParseNumber<int>(text.substr(x + 1));
    if (!width || !height || *width < 1 || *height < 1 || *width > MaxSizeSide ||
        *height > MaxSizeSide) {
        return std::nullopt;
    }
    return Size{*width, *height};
}

std::optional<Rate> ParseRate(const std::string& text) {
    Rate rate;
    const std::size_t slash = text.find('/');
    const std::size_t point = text.find('.');
    if (slash != std::string::npos) {
        const auto numerator = ParseNumber<std::int64_t>(text.substr(0, slash));
        const auto denominator = ParseNumber<std::int64_t>(text.substr(slash + 1));
        if (!numerator || !denominator || *numerator < 1 || *denominator < 1 ||
            *numerator > 1'000'000 || *denominator > 1'000'000) {
            return std::nullopt;
        }
        rate = {*numerator, *denominator};
    } else if (point != std::string::npos) {
        // Decimals as the exact ratio they spell: 59.94 is 5994/100.
        const std::string digits = text.substr(0, point) + text.substr(point + 1);
        const std::size_t decimals = text.size() - point - 1;
        const auto scaled = ParseNumber<std::int64_t>(digits);
        if (point == 0 || decimals == 0 || decimals > 6 || !scaled || *scaled < 1)
            return std::nullopt;
        std::int64_t denominator = 1;
        for (std::size_t i = 0; i < decimals; ++i) denominator *= 10;
        rate = {*scaled, denominator};
    } else {
        const auto whole = ParseNumber<std::int64_t>(text);
        if (!whole || *whole < 1) return std::nullopt;
        rate = {*whole, 1};
    }
    // Between 1 and 1000 frames a second.
    if (rate.numerator < rate.denominator || rate.numerator > 1000 * rate.denominator)
        return std::nullopt;
    return rate;
}

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& options = result.options;
    auto fail = [&result](std::string message) {
        result.error = std::move(message);
        return result;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The i-th argument after this one, if there is one.
        auto next = [&](std::size_t ahead) -> const std::string* {
            return i + ahead < arguments.size() ? &arguments[i + ahead] : nullptr;
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "--unpaced") {
            options.pacing.mode = platform::Pacing::Mode::Unpaced;
        } else if (argument == "--seed") {
            const std::string* text = next(1);
            const auto seed = text ? ParseNumber<std::uint32_t>(*text) : std::nullopt;
            if (!seed) return fail("--seed needs a whole number from 0 to 4294967295");
            options.seed = *seed;
            ++i;
        } else if (argument == "--fps") {
            const std::string* text = next(1);
            const auto rate = text ? ParseNumber<int>(*text) : std::nullopt;
            if (!rate || *rate < 1 || *rate > 10000) {
                return fail("--fps needs a frame rate from 1 to 10000");
            }
            options.pacing = {platform::Pacing::Mode::Rate, *rate};
            ++i;
        } else if (argument == "--shot") {
            const std::string* at = next(1);
            const std::string* file = next(2);
            if (at == nullptr || file == nullptr || file->empty()) {
                return fail("--shot needs a song time and a file: --shot AT FILE.png");
            }
            const auto moment = platform::ParseSongMoment(*at);
            if (!moment) {
                return fail("--shot: '" + *at + "' is not a song time (" +
                            std::string(platform::SongMomentForms) + ")");
            }
            options.shots.push_back({*moment, *file});
            i += 2;
        } else if (argument == "--record" || argument == "--record-wav" || argument == "--frames") {
            const std::string* target = next(1);
            if (target == nullptr || target->empty()) {
                return fail(argument +
                            (argument == "--frames" ? " needs a folder" : " needs a file name"));
            }
            (argument == "--record"       ? options.record
             : argument == "--record-wav" ? options.recordWav
                                          : options.framesDir) = *target;
            ++i;
        } else if (argument == "--record-fps") {
            const std::string* text = next(1);
            const auto rate = text ? ParseRate(*text) : std::nullopt;
            if (!rate) {
                return fail(
                    "--record-fps needs a frame rate from 1 to 1000, such as 60 or 30000/1001");
            }
            options.recordRate = *rate;
            ++i;
        } else if (argument == "--record-jobs") {
            const std::string* text = next(1);
            const auto jobs = text ? ParseNumber<int>(*text) : std::nullopt;
            if (!jobs || *jobs < 1 || *jobs > 256) {
                return fail("--record-jobs needs a number of encoders from 1 to 256");
            }
            options.recordJobs = *jobs;
            ++i;
        } else if (argument == "--record-chunks") {
            const std::string* share = next(1);
            const std::string* folder = next(2);
            const std::size_t colon = share ? share->find(':') : std::string::npos;
            const auto jobs =
                colon != std::string::npos ? ParseNumber<int>(share->substr(0, colon)) : std::nullopt;
            const auto frames = colon != std::string::npos
                                    ? ParseNumber<std::int64_t>(share->substr(colon + 1))
                                    : std::nullopt;
            if (!jobs || !frames || *jobs < 1 || *jobs > 256 || *frames < 1 ||
                *frames > 1'000'000 || folder == nullptr || folder->empty()) {
                return fail("--record-chunks needs copies, a chunk length and a folder: "
                            "--record-chunks N:FRAMES DIR (N from 1 to 256)");
            }
            options.recordChunks = RecordChunks{*jobs, *frames, *folder};
            i += 2;
        } else if (argument == "--size") {
            const std::string* text = next(1);
            const auto size = text ? ParseSize(*text) : std::nullopt;
            if (!size || !VideoSizeFits(*size)) return fail(VideoSizeRule());
            options.videoSize = *size;
            ++i;
        } else if (argument == "--window") {
            const std::string* text = next(1);
            const auto size = text ? ParseSize(*text) : std::nullopt;
            if (!size) {
                return fail("--window needs a size from 1x1 to " + std::to_string(MaxSizeSide) +
                            "x" + std::to_string(MaxSizeSide) + ", such as 960x720");
            }
            options.window = *size;
            ++i;
        } else if (argument == "--scene") {
            const std::string* text = next(1);
            if (text == nullptr || text->empty()) {
                return fail("--scene needs a scene number or name (see --list-scenes)");
            }
            options.scene = *text;
            ++i;
        } else if (argument == "--list-scenes") {
            options.listScenes = true;
        } else if (argument == "--until") {
            const std::string* text = next(1);
            const auto moment = text ? platform::ParseSongMoment(*text) : std::nullopt;
            if (!moment) {
                return fail("--until needs a song time (" + std::string(platform::SongMomentForms) +
                            ")");
            }
            options.until = *moment;
            ++i;
        } else if (argument == "--song") {
            const std::string* file = next(1);
            if (file == nullptr || file->empty() || file->size() > 255) {
                return fail("--song needs a file name of at most 255 characters");
            }
            options.song = *file;
            ++i;
        } else if (argument == "--frame-hashes") {
            const std::string* target = next(1);
            if (target == nullptr || target->empty()) return fail(argument + " needs a file name");
            options.frameHashes = *target;
            ++i;
        } else if (argument == "--fullscreen") {
            options.fullscreen = true;
        } else if (argument == "--integer") {
            options.integerScaling = true;
        } else if (std::string error; ParseWindowTimingOption(arguments, i, options, error)) {
            if (!error.empty()) return fail(error);
        } else {
            return fail("unknown option '" + argument + "'");
        }
    }
    // Options that limit each other, whatever their order.
    if (!VideoRateFits(options.videoSize, options.recordRate)) {
        return fail("--size " + std::to_string(options.videoSize.width) + "x" +
                    std::to_string(options.videoSize.height) + " at " +
                    std::to_string(options.recordRate.numerator) + "/" +
                    std::to_string(options.recordRate.denominator) +
                    " frames a second is more than H.264 allows: at most " +
                    std::to_string(H264MaxBlocksPerSecond) +
                    " blocks of 16x16 a second (level 6.2)");
    }
    return result;
}

bool VideoSizeFits(const Size& size) {
    return size.width % 2 == 0 && size.height % 2 == 0 && size.width >= 320 && size.height >= 200 &&
           size.width <= H264MaxSide && size.height <= H264MaxSide && Blocks(size) <= H264MaxBlocks;
}

bool VideoRateFits(const Size& size, const Rate& rate) {
    // blocks x numerator / denominator <= limit, in integers: both factors
    // are below 2^18 and 2^20 (ParseRate), so the product stays in 64 bits.
    return Blocks(size) * rate.numerator <= H264MaxBlocksPerSecond * rate.denominator;
}

std::string VideoSizeRule() {
    return "--size needs a size of even numbers, at least 320x200, at most " +
           std::to_string(H264MaxSide) + " on a side and " + std::to_string(H264MaxBlocks) +
           " blocks of 16x16 in all (such as 8192x4352), the most H.264 allows; such as 1280x960";
}

std::string UsageText() {
    return R"(Usage: qelth [OPTIONS]

Plays the show: the song "exel.s3m" from the current folder (or, when there
is none, the one installed with the program) and ten scenes timed to it, in a
window with sound. ESC (or closing the window) ends it after the running
scene. Without a display it records the show to show.mp4 in the current
folder instead (unless --headless or another export is asked for).

Options:
  --headless          run on the offline machine: no window, no sound device,
                      a virtual clock, many times faster than real time
  --shot AT FILE.png  save the picture visible at the first retrace at or after
                      song time AT (POS:ROW such as 6:16, or seconds such as
                      83.5); may be repeated; implies --headless; the show ends
                      after the last shot
  --seed N            fixed random seed (default: from the clock)
  --unpaced           no frame pacing, as the original's undelayed loops: a
                      copy takes no time, each poll of the song 1 ms of show
                      time (up to about a thousand frames a second of show
                      time; motion that follows frames speeds up)
  --fps N             model a machine that draws at most N frames a second
                      (default: at most one frame per retrace, 70.086 a second)
  --verbose           one line on stderr as each scene starts and returns
  --song FILE         play FILE (an S3M module of at most 16 channels) instead
                      of exel.s3m

Export (on the offline machine, faster than real time):
  --record FILE.mp4   record the show as an MP4 (H.264 and AAC) through ffmpeg
                      (Debian package ffmpeg); a frame at every retrace
  --record-fps RATE   frame rate of the recording, e.g. 60 or 30000/1001: the
                      nearest retrace to each frame's time (default 70.086)
  --size WxH          picture size of the recording, even numbers, nearest
                      neighbour upscaling (default 1280x960); at most what
                      H.264 allows (level 6.2): 16384 on a side, 139264
                      blocks of 16x16 (such as 8192x4352 or 7680x4320), and
                      16711680 blocks a second at the --record-fps rate
  --record-jobs N     encode the video in chunks on N cores side by side
                      (default: one per core this program may use, as
                      many as fit in the free memory at the --size)
  --record-chunks N:FRAMES DIR
                      how --record shares out its work among N copies: the
                      picture only of the chunks of FRAMES frames whose
                      numbers it reads on stdin ("end" when there are no
                      more), as MP4s in DIR; give it the recording's --seed;
                      prints "CHUNK FRAMES-ENCODED" lines on stdout
  --record-wav FILE.wav  write the show's sound as a WAV file
  --frames DIR        write every frame of the recording as a 320x200 PNG

Scenes:
  --list-scenes       print the scenes in show order and exit
  --scene N|NAME      start the show at that scene (1..10 or its name), with
                      the song and the picture where a full run has them
  --until AT          end the show at song time AT (POS:ROW, or seconds of
                      the show), as if ESC were held there; implies --headless

Song times (AT): POS:ROW with POS 0 to 65535 and ROW 0 to 63, or seconds from
0 to 1000000, rounded up to the next 1/48000 s.

Diagnostics:
  --frame-hashes FILE write one line per retrace to FILE: its number, music
                      time in samples, POS:ROW and hashes of the picture and
                      the DAC (two runs with equal lists showed the same
                      frames); implies --headless

Window:
  --fullscreen        start in fullscreen (Alt+Enter or F11 toggles it)
  --window WxH        window size, 1x1 to 16384x16384 (default 960x720)
  --integer           scale the picture by whole numbers only
  --present MODE      how frames reach the screen: vsync (at each refresh of
                      the display, the frame whose sound is heard then),
                      immediate (each frame as its sound is heard; for
                      variable-refresh displays) or auto (vsync where the
                      renderer has it; the default)
  --audio-latency MS  the sound driver's buffering beyond SDL's own buffer,
                      which the picture waits for (default: an estimate for
                      the driver)
  --stats             after the show, one line on stderr about the frames
                      the window showed and how late they were
  F12 saves the picture on screen as a PNG in the current folder.

  --version           print the version and exit
  -h, --help          print this help and exit

Exit status: 0 after the show or ESC, 1 when the song cannot be played or a
picture, sound or video cannot be written, 2 for a bad command line (also an
output that is not a regular file, a --frames folder that is not empty, or
two outputs naming one file), 130 when an export or --shot is interrupted.
Outputs are written beside their targets under hidden names and renamed into
place only when complete: a failure leaves an existing file as it was.
)";
}

}  // namespace qelth::app
