#include "app/options.hpp"

#include <charconv>
#include <cmath>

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

}  // namespace

std::optional<SongMoment> ParseSongMoment(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        const auto position = ParseNumber<std::uint16_t>(text.substr(0, colon));
        const auto row = ParseNumber<std::uint16_t>(text.substr(colon + 1));
        if (!position || !row || *row > 63) return std::nullopt;
        return SongMoment{platform::PlayPosition{*position, *row}, 0.0};
    }
    const auto seconds = ParseNumber<double>(text);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    return SongMoment{std::nullopt, *seconds};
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
            if (at == nullptr || file == nullptr) {
                return fail("--shot needs a song time and a file: --shot AT FILE.png");
            }
            const auto moment = ParseSongMoment(*at);
            if (!moment) {
                return fail("--shot: '" + *at +
                            "' is not a song time (POS:ROW such as 6:16, or seconds such as 83.5)");
            }
            options.shots.push_back({*moment, *file});
            i += 2;
        } else {
            return fail("unknown option '" + argument + "'");
        }
    }
    return result;
}

std::string UsageText() {
    return R"(Usage: qelth [OPTIONS]

Plays the show: the song "exel.s3m" from the current folder and ten scenes
timed to it, in a window with sound. ESC (or closing the window) ends it after
the running scene. Without a display it runs on the offline machine.

Options:
  --headless          run on the offline machine: no window, no sound device,
                      a virtual clock, many times faster than real time
  --shot AT FILE.png  save the picture visible at the first retrace at or after
                      song time AT (POS:ROW such as 6:16, or seconds such as
                      83.5); may be repeated; implies --headless; the show ends
                      after the last shot
  --seed N            fixed random seed (default: from the clock)
  --unpaced           no frame pacing: draw as fast as the machine can, as the
                      original loops did (motion that follows frames speeds up)
  --fps N             model a machine that draws at most N frames a second
                      (default: at most one frame per retrace, 70.086 a second)
  --verbose           one line on stderr as each scene starts and returns
  --version           print the version and exit
  -h, --help          print this help and exit

Exit status: 0 after the show or ESC, 1 when the song cannot be played or a
picture cannot be written, 2 for a bad command line.
)";
}

}  // namespace qelth::app
