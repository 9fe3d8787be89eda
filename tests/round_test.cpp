// Conversion to an integer: nearest, ties to even, the same through the
// x87 instruction (x86-64) and through the C library (every other platform).
#include "core/round.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qelth::testing {
namespace {

TEST(Round, NearestWithTiesToEven) {
    struct Case {
        long double value;
        std::int32_t rounded;
    };
    const Case cases[] = {
        {0.0L, 0},
        {0.5L, 0},
        {1.5L, 2},
        {2.5L, 2},
        {-0.5L, 0},
        {-1.5L, -2},
        {-2.5L, -2},
        {0.49999999L, 0},
        {0.50000001L, 1},
        {-319.6L, -320},
        {99.992L + 0.618L, 101},
        {2147483647.0L, 2147483647},
        {-2147483648.0L, -2147483647 - 1},
        {2147483646.5L, 2147483646},
        {-2147483647.5L, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::Round(c.value), c.rounded) << static_cast<double>(c.value);
        EXPECT_EQ(core::RoundPortable(c.value), c.rounded) << static_cast<double>(c.value);
    }
}

TEST(Round, TheInstructionAndTheLibraryAgree) {
    // Ties, fractions near them, values past the 32-bit range (both keep the
    // low 32 bits of the 64-bit result) and values past the 64-bit range.
    std::vector<long double> values = {std::ldexp(1.0L, 31),
                                       -std::ldexp(1.0L, 31) - 0.5L,
                                       std::ldexp(1.0L, 40) + 0.5L,
                                       1e18L,
                                       -1e18L,
                                       std::ldexp(1.0L, 62) * 1.5L,
                                       -std::ldexp(1.0L, 63)};
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    for (int i = 0; i < 100000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const long double whole = static_cast<long double>(static_cast<std::int64_t>(state) >> 40);
        const long double fractions[] = {0.5L,
                                         -0.5L,
                                         0.25L,
                                         0.75L,
                                         0.5L + std::ldexp(1.0L, -40),
                                         0.5L - std::ldexp(1.0L, -60),
                                         static_cast<long double>(state & 0xFFFF) / 65536.0L};
        for (long double fraction : fractions) values.push_back(whole + fraction);
        values.push_back(std::sin(static_cast<long double>(i)) * 160.0L / 3.0L);
    }
    for (long double value : values) {
        ASSERT_EQ(core::Round(value), core::RoundPortable(value)) << static_cast<double>(value);
    }
}

}  // namespace
}  // namespace qelth::testing
