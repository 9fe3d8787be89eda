#include "platform/song_time.hpp"

#include <algorithm>
#include <string>

namespace qelth::platform {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number of decimal digits only, at most `limit`.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t limit) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit) return std::nullopt;
    }
    return value;
}

// floor(0.digits x SampleRate), and whether anything is left below a sample:
// the schoolbook product, from the last digit to the first. The carry stays
// below SampleRate, so any number of digits is exact.
struct FractionProduct {
    std::int64_t whole = 0;
    bool remainder = false;
};
FractionProduct TimesSampleRate(std::string_view digits) {
    FractionProduct product;
    for (auto c = digits.rbegin(); c != digits.rend(); ++c) {
        const std::int64_t term = std::int64_t{*c - '0'} * SampleRate + product.whole;
        if (term % 10 != 0) product.remainder = true;
        product.whole = term / 10;
    }
    return product;
}

}  // namespace

std::optional<std::int64_t> ParseSecondsAsSample(std::string_view text) {
    // Mantissa digits (the point dropped) and how many stood before the point.
    std::string digits;
    std::size_t i = 0;
    while (i < text.size() && IsDigit(text[i])) digits += text[i++];
    std::int64_t point = static_cast<std::int64_t>(digits.size());
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) digits += text[i++];
    }
    if (digits.empty()) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        if (i == text.size()) return std::nullopt;
        // Saturated: any exponent beyond this is out of range or below a
        // sample, whatever the mantissa.
        std::int64_t exponent = 0;
        while (i < text.size() && IsDigit(text[i])) {
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i++] - '0'), 100'000);
        }
        point += negative ? -exponent : exponent;
    }
    if (i != text.size()) return std::nullopt;

    // Value = 0.digits x 10^point, with the first digit not 0.
    const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, zeros);
    point -= static_cast<std::int64_t>(zeros);
    if (digits.empty()) return 0;
    // Seven digits before the point is 1000000 at most; one more is too many.
    if (point > 7) return std::nullopt;

    std::int64_t whole = 0;
    std::string_view fraction = digits;
    std::string padded;
    if (point >= 0) {
        const auto before = static_cast<std::size_t>(point);
        for (std::size_t d = 0; d < before; ++d) {
            whole = whole * 10 + (d < digits.size() ? digits[d] - '0' : 0);
        }
        fraction = std::string_view(digits).substr(std::min(before, digits.size()));
    } else {
        // Below 10^-5 s the product is under half a sample whatever follows,
        // so ten leading zeros give the same result as any more.
        padded.assign(static_cast<std::size_t>(std::min<std::int64_t>(-point, 10)), '0');
        padded += digits;
        fraction = padded;
    }
    const FractionProduct part = TimesSampleRate(fraction);
    const std::int64_t sample = whole * SampleRate + part.whole + (part.remainder ? 1 : 0);
    if (sample > MaxMomentSeconds * SampleRate) return std::nullopt;
    return sample;
}

std::optional<SongMoment> ParseSongMoment(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        const auto position = ParseWhole(text.substr(0, colon), MaxMomentPosition);
        const auto row = ParseWhole(text.substr(colon + 1), MaxMomentRow);
        if (!position || !row) return std::nullopt;
        SongMoment moment;
        moment.at =
            PlayPosition{static_cast<std::uint16_t>(*position), static_cast<std::uint16_t>(*row)};
        return moment;
    }
    const std::optional<std::int64_t> sample = ParseSecondsAsSample(text);
    if (!sample) return std::nullopt;
    SongMoment moment;
    moment.sample = *sample;
    moment.seconds = static_cast<double>(*sample) / SampleRate;
    return moment;
}

bool MomentReached(const SongMoment& moment, PlayPosition position, std::int64_t sample) {
    if (moment.at) {
        const long target = long{moment.at->position} * 64 + moment.at->row;
        return long{position.position} * 64 + position.row >= target;
    }
    return sample >= moment.sample;
}

}  // namespace qelth::platform
