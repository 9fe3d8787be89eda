#include <gtest/gtest.h>

#include <cmath>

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
    double rounded;
};

TEST(Real48, RoundsToFortyBitsTiesToEven) {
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
    }
}

TEST(Real48, EncodesTheStoredBytes) {
    struct Case {
        double value;
        Real48Bytes bytes;
    };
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
        const double value = RoundToReal48(std::sin(i * 0.001L) * i);
        EXPECT_EQ(DecodeReal48(EncodeReal48(value)), value) << i;
    }
}

}  // namespace
}  // namespace qelth::testing
