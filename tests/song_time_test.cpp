// Song times as a user writes them: POS:ROW, or seconds turned into a whole
// sample by exact decimal arithmetic.
#include <gtest/gtest.h>

#include "platform/song_time.hpp"

namespace qelth::testing {
namespace {

using platform::ParseSecondsAsSample;
using platform::ParseSongMoment;

// The result is the time multiplied by 48000 samples a second and rounded up, so 12.345 gives
// exactly 592560. The table pins both ends of the exponent: a zero stays sample 0 whatever its
// exponent, while a value above zero, however tiny, becomes sample 1.
TEST(SongTime, SecondsBecomeTheFirstSampleAtOrAfterThem) {
    struct Case {
        const char* text;
        // Empty when the text is refused, whether it is malformed or beyond the bound; the two
        // cases look the same to the caller.
        std::optional<std::int64_t> sample;
    };
    const Case cases[] = {
        {"0", 0},
        {"83.5", 4'008'000},
        {"0.1", 4'800},  // 4800 exactly, though 0.1 is no double
        {"12.345", 592'560},
        {".5", 24'000},
        {"5.", 240'000},
        {"000083.500", 4'008'000},
        {"1e3", 48'000'000},
        {"2.5E-1", 12'000},
        {"1e+2", 4'800'000},
        // Rounded up to a whole sample, however little is over.
        {"0.00001", 1},                     // 0.48 of a sample
        {"0.0000208333", 1},                // 0.9999984
        {"0.000020833333333333333333", 1},  // 0.99999999999999999998
        {"0.000020833333333333333334", 2},  // 1.00000000000000000003
        {"83.50000000000000000000000001", 4'008'001},
        {"1e-100000000", 1},
        {"0e999999999", 0},
        {"0.0e-5", 0},
        // The bound: 1000000 seconds.
        {"1000000", 48'000'000'000},
        {"1e6", 48'000'000'000},
        {"999999.5", 47'999'976'000},
        {"999999.99999", 48'000'000'000},  // 47999999999.52 samples, rounded up
        {"1000000.00000000000001", std::nullopt},
        {"1e7", std::nullopt},
        {"2e14", std::nullopt},
        {"1e100000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        // Not numbers of seconds.
        {"", std::nullopt},
        {".", std::nullopt},
        {"e3", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1e-x", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x10", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"infinity", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes in the message make the empty text and the ones with a leading or trailing
        // space recognisable when a case fails.
        EXPECT_EQ(ParseSecondsAsSample(c.text), c.sample) << '"' << c.text << '"';
    }
}

TEST(SongTime, MomentsAreAPositionAndRowOrASample) {
    struct Case {
        const char* text;
        bool valid;
        // Set for a POS:ROW text; empty when the text was seconds, and then the sample carries the
        // moment. A position leaves the sample at 0.
        std::optional<platform::PlayPosition> at;
        std::int64_t sample;
    };
    // Positions run to 65535 and rows to 63. Leading zeros are accepted, but signs are not, on
    // either side of the colon.
    const Case cases[] = {
        {"6:16", true, platform::PlayPosition{6, 16}, 0},
        {"0:0", true, platform::PlayPosition{0, 0}, 0},
        {"65535:63", true, platform::PlayPosition{65535, 63}, 0},
        {"06:016", true, platform::PlayPosition{6, 16}, 0},
        {"83.5", true, std::nullopt, 4'008'000},
        {"65536:0", false, std::nullopt, 0},
        {"99999999999999999999:0", false, std::nullopt, 0},
        {"6:64", false, std::nullopt, 0},
        {":16", false, std::nullopt, 0},
        {"6:", false, std::nullopt, 0},
        {"-1:0", false, std::nullopt, 0},
        {"6:+1", false, std::nullopt, 0},
        {"1:2:3", false, std::nullopt, 0},
        {"6.5:16", false, std::nullopt, 0},
        {"nan", false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<platform::SongMoment> moment = ParseSongMoment(c.text);
        ASSERT_EQ(moment.has_value(), c.valid) << c.text;
        // A refused text holds no moment to read, so the last two columns of its case go unused.
        if (!moment) continue;
        EXPECT_EQ(moment->at, c.at) << c.text;
        EXPECT_EQ(moment->sample, c.sample) << c.text;
    }
    EXPECT_DOUBLE_EQ(ParseSongMoment("83.5")->seconds, 83.5);
}

// Each kind of moment is tested against its own measure only, and the other argument is given a
// value that would mislead if it were looked at.
TEST(SongTime, AMomentIsReachedAtItsPositionOrSampleAndAfter) {
    const platform::SongMoment row = *ParseSongMoment("6:16");
    // One row short, so a sample count far into the song must not count as reaching it.
    EXPECT_FALSE(platform::MomentReached(row, {6, 15}, 1'000'000'000));
    EXPECT_TRUE(platform::MomentReached(row, {6, 16}, 0));
    // Row 0 is below row 16, yet the later position decides: the position is compared before the
    // row.
    EXPECT_TRUE(platform::MomentReached(row, {7, 0}, 0));
    const platform::SongMoment seconds = *ParseSongMoment("1.5");
    // 1.5 seconds is sample 72000. One sample less is too early, even with the song at position
    // 60.
    EXPECT_FALSE(platform::MomentReached(seconds, {60, 0}, 71'999));
    EXPECT_TRUE(platform::MomentReached(seconds, {0, 0}, 72'000));
    EXPECT_TRUE(platform::MomentReached(seconds, {0, 0}, 72'001));
}

}  // namespace
}  // namespace qelth::testing
