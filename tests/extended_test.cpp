// SoftExtended, the page's x87 80-bit real, against the hardware's long
// double: every operation the scenes use must give the same bits.
#include "core/extended.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/real48.hpp"
#include "core/round.hpp"

namespace {

using qelth::core::SoftExtended;

static_assert(std::numeric_limits<long double>::digits == 64,
              "these tests compare with the x87 format, the hardware's long double on x86");

struct Bits {
    std::uint64_t significand = 0;
    std::uint16_t signAndExponent = 0;
    bool operator==(const Bits&) const = default;
};
void PrintTo(const Bits& bits, std::ostream* out) {
    *out << std::hex << bits.signAndExponent << ":" << bits.significand << std::dec;
}
Bits BitsOf(long double value) {
    Bits bits;
    std::memcpy(&bits.significand, &value, 8);
    std::memcpy(&bits.signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8, 2);
    if (bits.significand == 0) bits.signAndExponent &= 0x8000;
    return bits;
}
Bits BitsOf(SoftExtended value) {
    return BitsOf(static_cast<long double>(value));
}

// Operands across the magnitudes the scenes meet, with every significand
// bit in play, plus whole numbers and simple fractions.
std::vector<long double> Operands() {
    std::mt19937_64 random(12);
    std::vector<long double> values = {
        0.0L, 1.0L, -1.0L, 0.5L, 3.0L, 255.0L, 63.0L, 1e-3L, std::numbers::pi_v<long double>};
    for (int i = 0; i < 4000; ++i) {
        const long double unit = static_cast<long double>(random() >> 11) / 9007199254740992.0L +
                                 static_cast<long double>(random() >> 11) / 8.1129638414606682e31L;
        const int exponent = static_cast<int>(random() % 40) - 20;
        const long double value = std::ldexp(unit, exponent);
        values.push_back((random() & 1) != 0 ? -value : value);
        values.push_back(static_cast<long double>(static_cast<int>(random() % 2001) - 1000));
    }
    return values;
}

TEST(SoftExtended, ArithmeticGivesTheHardwareBits) {
    const std::vector<long double> values = Operands();
    std::mt19937 pick(5);
    for (int i = 0; i < 40000; ++i) {
        const long double a = values[pick() % values.size()];
        const long double b = values[pick() % values.size()];
        const SoftExtended sa(a), sb(b);
        ASSERT_EQ(BitsOf(sa), BitsOf(a)) << "load " << static_cast<double>(a);
        EXPECT_EQ(BitsOf(sa + sb), BitsOf(a + b))
            << static_cast<double>(a) << " + " << static_cast<double>(b);
        EXPECT_EQ(BitsOf(sa - sb), BitsOf(a - b))
            << static_cast<double>(a) << " - " << static_cast<double>(b);
        EXPECT_EQ(BitsOf(sa * sb), BitsOf(a * b))
            << static_cast<double>(a) << " * " << static_cast<double>(b);
        if (b != 0) {
            EXPECT_EQ(BitsOf(sa / sb), BitsOf(a / b))
                << static_cast<double>(a) << " / " << static_cast<double>(b);
        }
        EXPECT_EQ(sa < sb, a < b);
        EXPECT_EQ(sa == sb, a == b);
        if (a >= 0) {
            EXPECT_EQ(BitsOf(Sqrt(sa)), BitsOf(std::sqrt(a))) << "sqrt " << static_cast<double>(a);
        }
        EXPECT_EQ(static_cast<double>(sa), static_cast<double>(a));
        if (std::fabs(a) < 1e9L) {
            EXPECT_EQ(qelth::core::Round(sa), qelth::core::Round(a)) << static_cast<double>(a);
            EXPECT_EQ(static_cast<std::int32_t>(sa), static_cast<std::int32_t>(a));
        }
        EXPECT_EQ(qelth::core::RoundToReal48(sa), qelth::core::RoundToReal48(a));
    }
}

TEST(SoftExtended, TiesRoundToEven) {
    for (const long double value : {0.5L, 1.5L, 2.5L, -0.5L, -1.5L, -2.5L, 12.5L, -12.5L}) {
        EXPECT_EQ(qelth::core::Round(SoftExtended(value)), qelth::core::Round(value))
            << static_cast<double>(value);
    }
}

// Units in the last place between two values of the same sign and exponent
// range (enough for a difference of a few units).
std::int64_t UlpsApart(long double a, long double b) {
    const Bits x = BitsOf(a), y = BitsOf(b);
    if (x == y) return 0;
    if (x.signAndExponent != y.signAndExponent) return 1000;
    return static_cast<std::int64_t>(x.significand > y.significand ? x.significand - y.significand
                                                                   : y.significand - x.significand);
}

// Sine and cosine of the arguments the scenes' tables take, and of a sweep of
// others, are at most one unit in the last place from the C library's sinl
// and cosl: SoftExtended rounds the exact value to nearest, which the library
// does not always do. Whether such a unit ever changes a table entry or a
// frame is what the page's check against the native program answers.
TEST(SoftExtended, SineAndCosineAreWithinAUnitOfTheLibrary) {
    const long double pi = std::numbers::pi_v<long double>;
    const SoftExtended softPi(pi);
    std::vector<std::pair<long double, SoftExtended>> arguments;
    for (int i = 0; i <= 256; ++i) {
        arguments.emplace_back(i * pi / 127.0L, SoftExtended(i) * softPi / SoftExtended(127.0L));
        arguments.emplace_back(i * pi / 64.0L, SoftExtended(i) * softPi / SoftExtended(64.0L));
        arguments.emplace_back(i * pi / 128, SoftExtended(i) * softPi / SoftExtended(128));
        arguments.emplace_back(2 * i * pi / 255, SoftExtended(2 * i) * softPi / SoftExtended(255));
        arguments.emplace_back(4 * i * pi / 128, SoftExtended(4 * i) * softPi / SoftExtended(128));
        arguments.emplace_back((2 * i / 255.0L) * pi,
                               (SoftExtended(2 * i) / SoftExtended(255)) * softPi);
    }
    for (int j = 0; j <= 641; ++j) {
        const long double step = j + 1;
        arguments.emplace_back((step / 10) * (step / pi / 90),
                               (SoftExtended(j + 1) / SoftExtended(10)) *
                                   (SoftExtended(j + 1) / softPi / SoftExtended(90)));
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const long double x =
            (static_cast<long double>(random() >> 11) / 9007199254740992.0L - 0.5L) * 400;
        arguments.emplace_back(x, SoftExtended(x));
    }
    for (const auto& [hardware, soft] : arguments) {
        ASSERT_EQ(BitsOf(soft), BitsOf(hardware)) << "argument " << static_cast<double>(hardware);
        EXPECT_LE(UlpsApart(static_cast<long double>(Sin(soft)), std::sin(hardware)), 1)
            << "sin " << static_cast<double>(hardware);
        EXPECT_LE(UlpsApart(static_cast<long double>(Cos(soft)), std::cos(hardware)), 1)
            << "cos " << static_cast<double>(hardware);
    }
}

}  // namespace
