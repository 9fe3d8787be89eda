/*
 * Checks a six-byte floating-point format with 40 significant bits, whose rounded values are held
 * in a double. Rounding comes first: two routines are held against known results, then against
 * each other over many generated values. The byte tests build on it, comparing encoded values with
 * known bytes and sending rounded ones through encoding and back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/real48.hpp"

namespace qelth::testing {
namespace {

using core::DecodeReal48;
using core::EncodeReal48;
using core::Real48Bytes;
using core::RoundToReal48;

struct RoundCase {
    const char* name;
    long double value;
    // A double has 53 significant bits, so a result rounded to 40 fits exactly and can be compared
    // with ==.
    double rounded;
};

TEST(Real48, RoundsToFortyBitsTiesToEven) {
    // At 1.0 neighbouring values are 2^-39 apart. 1 + ulp/2 lies midway between 1 and 1 + ulp and
    // goes to the even 1; 1 + 3 ulp/2 goes up to 1 + 2 ulp, again the even one.
    const long double ulp = std::ldexp(1.0L, -39);  // one unit at 1.0
    const RoundCase cases[] = {
        {"exact", 1.0L, 1.0},
        {"half unit rounds to even (down)", 1.0L + ulp / 2, 1.0},
        {"half unit rounds to even (up)", 1.0L + 3 * ulp / 2, static_cast<double>(1.0L + 2 * ulp)},
        {"just over half rounds up", 1.0L + ulp / 2 + ulp / 1024, static_cast<double>(1.0L + ulp)},
        {"negative", -1.0L - ulp / 4, -1.0},
        {"zero", 0.0L, 0.0},
        {"below the smallest magnitude", std::ldexp(1.0L, -140), 0.0},
        {"smallest magnitude", std::ldexp(1.0L, -128), std::ldexp(1.0, -128)},
    };
    for (const RoundCase& c : cases) {
        EXPECT_EQ(RoundToReal48(c.value), c.rounded) << c.name;
        EXPECT_EQ(core::RoundToReal48Portable(c.value), c.rounded) << c.name;
    }
}

// The bit-level rounding (x86-64) and the library one (every other
// platform) agree on every kind of value: ties either way, carries into the
// next power of two, both signs, the smallest magnitudes and the largest.
TEST(Real48, TheFastAndThePortableRoundingAgree) {
    // A fixed start gives the same values on every run. It must not be zero, because shifts and
    // XORs would then give zero forever.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // The value just under 2^-128 is a tie that rounds up to 2^-128 itself, so both routines must
    // agree on whether "too small" is judged before or after rounding.
    std::vector<long double> values = {0.0L,
                                       -0.0L,
                                       1.0L,
                                       -1.0L,
                                       0.5L,
                                       3.0L,
                                       255.0L,
                                       std::ldexp(1.0L, -128),
                                       std::ldexp(1.0L, -129),
                                       -std::ldexp(1.0L, -128) * (1 - std::ldexp(1.0L, -41)),
                                       std::ldexp(1.0L, 1023),
                                       std::ldexp(1.0L, 1024),
                                       std::numeric_limits<long double>::infinity(),
                                       std::numeric_limits<long double>::quiet_NaN()};
    const long double unit = std::ldexp(1.0L, -39);
    for (int i = 0; i < 20000; ++i) {
        // A 40-bit significand, a chosen tail below it and an exponent from
        // the whole range the scenes use and beyond.
        const long double kept = 1.0L + static_cast<long double>(next() >> 25) * unit;
        // In order: nothing, an exact tie, 1/4096 of a unit above and below the tie, and a random
        // part of less than one unit (24 random bits over 2^24).
        const long double tails[] = {0.0L, unit / 2, unit / 2 + unit / 4096, unit / 2 - unit / 4096,
                                     static_cast<long double>(next() >> 40) * unit / (1 << 24)};
        // From -150 to 149, so some values fall below the smallest magnitude, 2^-128.
        const int exponent = static_cast<int>(next() % 300) - 150;
        const long double sign = (next() & 1) != 0 ? -1.0L : 1.0L;
        for (long double tail : tails) values.push_back(sign * std::ldexp(kept + tail, exponent));
        // A carry: all kept bits set and a tail of at least half a unit.
        values.push_back(std::ldexp(2.0L - unit + unit / 2 + unit / 8, exponent));
        // Products and quotients as the scenes form them.
        values.push_back(std::sin(static_cast<long double>(i) * 0.01L) * i / 7.0L);
    }
    for (long double value : values) {
        const double fast = RoundToReal48(value);
        const double portable = core::RoundToReal48Portable(value);
        // Compares bits, not values: == would take 0.0 and -0.0 as equal and would fail on two
        // identical NaNs.
        ASSERT_EQ(std::memcmp(&fast, &portable, sizeof fast), 0)
            << static_cast<double>(value) << ": " << fast << " against " << portable;
    }
}

TEST(Real48, EncodesTheStoredBytes) {
    struct Case {
        double value;
        Real48Bytes bytes;
    };
    // The first byte is the exponent plus 129, and 0 there means zero. The top bit of the last
    // byte is the sign, and the leading 1 is not stored: -3 is -1.5 * 2, so 130 and 0x80 + 0x40 =
    // 0xC0. The lowest bit sits in the second byte.
    const Case cases[] = {
        {0.0, {0, 0, 0, 0, 0, 0}},
        {1.0, {129, 0, 0, 0, 0, 0}},
        {-1.0, {129, 0, 0, 0, 0, 0x80}},
        {0.5, {128, 0, 0, 0, 0, 0}},
        {1.5, {129, 0, 0, 0, 0, 0x40}},
        {-3.0, {130, 0, 0, 0, 0, 0xC0}},
        {1.0 + std::ldexp(1.0, -39), {129, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeReal48(c.value), c.bytes) << c.value;
        EXPECT_EQ(DecodeReal48(c.bytes), c.value) << c.value;
    }
}

TEST(Real48, EveryRoundedValueSurvivesTheStoredForm) {
    for (int i = 1; i < 2000; ++i) {
        // Rounded first, since bits beyond the 40 could not come back. The values run from about
        // 0.001 to about 1818, all positive.
        const double value = RoundToReal48(std::sin(i * 0.001L) * i);
        EXPECT_EQ(DecodeReal48(EncodeReal48(value)), value) << i;
    }
}

}  // namespace
}  // namespace qelth::testing
