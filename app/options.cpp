/*
 * Turns the command line's words into an Options value or an error message. ParseOptions walks the
 * words, letting the reader of each option's row in the table store its value, and stops at the
 * first error; once all words are read it checks the options that limit one another. Some of those
 * readers call back into ParseSize, ParseRate and VideoSizeFits here, so the rules for one value
 * and for combinations share the same arithmetic.
 */
#include "app/options.hpp"

#include <algorithm>
#include <charconv>

#include "app/option_table.hpp"
#include "run/start_gate.hpp"

namespace qelth::app {
namespace {

// Number sets the limits too: read as int, a value too large for int is refused, not cut down.
template <typename Number>
std::optional<Number> ParseNumber(const std::string& text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::int64_t Blocks(const Size& size) {
    // Partly filled blocks count as whole ones: 1920x1080 is 120 x 68 = 8160 blocks. The first
    // factor is widened, so the product is already 64 bits wide when VideoRateFits multiplies it
    // further.
    return std::int64_t{(size.width + 15) / 16} * ((size.height + 15) / 16);
}

std::optional<Size> ParseSize(const std::string& text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const auto width = ParseNumber<int>(text.substr(0, x));
    // All after the first x must be one number, so "1280x960x2" is refused.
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
    // The slash is looked for first, so in "59.94/1" the part before it has to be a whole number
    // and the text is refused.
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
        // Needs digits on both sides of the point: ".5" and "60." are refused. At most six
        // decimals keep the denominator within 1'000'000.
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
    // The ratio is not reduced: "60.0" gives 600/10.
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
        const OptionRow* row = FindOption(arguments[i]);
        if (row == nullptr) return fail("unknown option '" + arguments[i] + "'");
        const std::size_t wanted = ArgumentWords(*row);
        // At the end of the line fewer words may be left than the option wants; the reader gets
        // what there is and reports the lack itself.
        const std::size_t present = std::min(wanted, arguments.size() - i - 1);
        const OptionWords words(arguments.data() + i + 1, present);
        if (std::string error = row->read(*row, words, options); !error.empty())
            return fail(std::move(error));
        // Reached only after the reader succeeded, which for an option with an argument means that
        // all its words were there.
        i += wanted;
    }
    // Options that limit each other, whatever their order.
    if (options.start && !options.scene.empty())
        return fail("--start and --scene both say where the show starts: give one of them");
    if (options.start) {
        // Moments of the same form compare here; a POS:ROW against seconds
        // only as the show reaches --start.
        const auto before = [&](const SongMoment& moment) {
            // Two moments that cannot be compared give no value, which counts as not before, so
            // they pass here.
            return run::AtOrBefore(moment, *options.start).value_or(false);
        };
        if (options.until && before(*options.until))
            return fail(StartAfterMessage("--until " + SongMomentText(*options.until)));
        for (const Shot& shot : options.shots) {
            if (before(shot.moment))
                return fail(StartAfterMessage("--shot " + SongMomentText(shot.moment)));
        }
    }
    // Checked after the loop because either option may come last or keep its default. It runs
    // whether or not a recording was asked for.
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

std::string StartAfterMessage(const std::string& what) {
    return what +
           " is not after --start: the show starts at its first retrace at or after "
           "--start, so it would never come";
}

bool VideoSizeFits(const Size& size) {
    return size.width % 2 == 0 && size.height % 2 == 0 && size.width >= 320 && size.height >= 200 &&
           size.width <= H264MaxSide && size.height <= H264MaxSide && Blocks(size) <= H264MaxBlocks;
}

// Multiplying across avoids rounding, but needs a positive denominator. With the help's limit of
// 16711680, 8192x4352 fits at 120/1 exactly and no longer at 121/1.
bool VideoRateFits(const Size& size, const Rate& rate) {
    // blocks x numerator / denominator <= limit, in integers: both factors
    // are below 2^18 and 2^20 (ParseRate), so the product stays in 64 bits.
    return Blocks(size) * rate.numerator <= H264MaxBlocksPerSecond * rate.denominator;
}

std::string VideoSizeRule() {
    // The result of FindOption is used without a null test, so the row must keep the name
    // "--size".
    return NeedsMessage(*FindOption("--size"));
}

}  // namespace qelth::app
