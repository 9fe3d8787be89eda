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

// A long double from its parts: significand (top bit set) * 2^(exponent - 63).
long double FromParts(std::uint64_t significand, int exponent, bool negative) {
    long double value = 0;
    const auto signAndExponent =
        static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent + 16383));
    std::memcpy(&value, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signAndExponent, 2);
    return value;
}

// Significands where rounding is decided: the bits a sum or product leaves
// below the kept 64 at exactly half, just above and below it, all ones (a
// carry through every bit), the lowest and highest.
std::vector<std::uint64_t> HardSignificands() {
    constexpr std::uint64_t Top = std::uint64_t{1} << 63;
    std::vector<std::uint64_t> values = {Top,
                                         Top | 1,
                                         Top | 2,
                                         Top | 3,
                                         ~0ULL,
                                         ~0ULL - 1,
                                         Top | (Top >> 1),
                                         Top | (Top >> 1) | 1,
                                         Top + 0xFFFFFFFFULL,
                                         Top | 0x100000000ULL,
                                         0xC90FDAA22168C235ULL};
    std::mt19937_64 random(23);
    for (int i = 0; i < 24; ++i) values.push_back(random() | Top);
    return values;
}

// Sums, differences and products where the operands lie 0 to 200 binary
// places apart: ties to even, sticky bits from far below, carries out of the
// top, cancellation to a few bits, every sign.
TEST(SoftExtended, HardSumsAndProductsGiveTheHardwareBits) {
    const std::vector<std::uint64_t> significands = HardSignificands();
    for (const int distance : {0, 1, 2, 31, 32, 33, 62, 63, 64, 65, 66, 126, 127, 128, 129, 200}) {
        for (const std::uint64_t x : significands) {
            for (const std::uint64_t y : significands) {
                for (const int signs : {0, 1, 2, 3}) {
                    const long double a = FromParts(x, 5, (signs & 1) != 0);
                    const long double b = FromParts(y, 5 - distance, (signs & 2) != 0);
                    const SoftExtended sa(a), sb(b);
                    ASSERT_EQ(BitsOf(sa), BitsOf(a));
                    ASSERT_EQ(BitsOf(sb), BitsOf(b));
                    EXPECT_EQ(BitsOf(sa + sb), BitsOf(a + b))
                        << std::hex << x << " + " << y << " at " << std::dec << distance;
                    EXPECT_EQ(BitsOf(sb + sa), BitsOf(b + a));
                    EXPECT_EQ(BitsOf(sa - sb), BitsOf(a - b))
                        << std::hex << x << " - " << y << " at " << std::dec << distance;
                    EXPECT_EQ(BitsOf(sb - sa), BitsOf(b - a));
                    EXPECT_EQ(BitsOf(sa * sb), BitsOf(a * b))
                        << std::hex << x << " * " << y << " at " << std::dec << distance;
                    EXPECT_EQ(BitsOf(sa / sb), BitsOf(a / b))
                        << std::hex << x << " / " << y << " at " << std::dec << distance;
                    EXPECT_EQ(BitsOf(sb / sa), BitsOf(b / a));
                    EXPECT_EQ(sa < sb, a < b);
                    EXPECT_EQ(sa == sb, a == b);
                }
            }
        }
    }
}

// The page's long double is binary128 (113 significand bits): its values
// round to the nearest 64-bit significand, ties to even, as the hardware
// rounds a __float128 to long double. Each hard significand with every
// pattern of the 49 bits below it that decides the rounding.
TEST(SoftExtended, Binary128LoadsRoundAsTheHardware) {
    __extension__ typedef __float128 Quad;
    __extension__ typedef unsigned __int128 QuadBits;
    constexpr std::uint64_t Below = (std::uint64_t{1} << 49) - 1;
    const std::uint64_t tails[] = {0,
                                   1,
                                   std::uint64_t{1} << 48,
                                   (std::uint64_t{1} << 48) + 1,
                                   (std::uint64_t{1} << 48) - 1,
                                   Below,
                                   0x123456789ABCULL};
    for (const std::uint64_t significand : HardSignificands()) {
        for (const std::uint64_t tail : tails) {
            for (const int exponent : {0, -1, 7, -30, 40}) {
                for (const bool negative : {false, true}) {
                    // The 112 fraction bits: the significand's 63 below its
                    // top bit, then the tail's 49.
                    const QuadBits fraction = ((static_cast<QuadBits>(significand) << 49) | tail) &
                                              ((static_cast<QuadBits>(1) << 112) - 1);
                    const QuadBits bits = (static_cast<QuadBits>(negative) << 127) |
                                          (static_cast<QuadBits>(exponent + 16383) << 112) |
                                          fraction;
                    Quad quad = 0;
                    std::memcpy(&quad, &bits, sizeof quad);
                    const auto high = static_cast<std::uint64_t>(bits >> 64);
                    const auto low = static_cast<std::uint64_t>(bits);
                    EXPECT_EQ(BitsOf(SoftExtended::FromBinary128(high, low)),
                              BitsOf(static_cast<long double>(quad)))
                        << std::hex << significand << " tail " << tail << std::dec << " 2^"
                        << exponent;
                }
            }
        }
    }
    EXPECT_EQ(BitsOf(SoftExtended::FromBinary128(0, 0)), BitsOf(0.0L));
    EXPECT_EQ(BitsOf(SoftExtended::FromBinary128(std::uint64_t{1} << 63, 0)), BitsOf(-0.0L));
}

// To the 48-bit real as the x87 path rounds: ties and carries in the 24
// bits it drops, at the ends of its exponent range, both signs.
TEST(SoftExtended, Real48RoundingAsTheHardware) {
    for (const std::uint64_t significand : HardSignificands()) {
        for (const std::uint64_t low :
             {std::uint64_t{0}, std::uint64_t{1} << 23, (std::uint64_t{1} << 23) + 1,
              (std::uint64_t{1} << 24) - 1}) {
            const std::uint64_t bits = (significand & ~((std::uint64_t{1} << 24) - 1)) | low;
            for (const int exponent : {-130, -129, -128, -127, -1, 0, 5, 126, 127}) {
                for (const bool negative : {false, true}) {
                    const long double value = FromParts(bits, exponent, negative);
                    EXPECT_EQ(qelth::core::RoundToReal48(SoftExtended(value)),
                              qelth::core::RoundToReal48(value))
                        << std::hex << bits << std::dec << " 2^" << exponent;
                }
            }
        }
    }
}

// Zeros keep the sign the x87 gives them: x - x is +0, -0 + -0 is -0, a
// product with a zero takes the sign of both.
TEST(SoftExtended, SignedZerosAsTheHardware) {
    const long double cases[][2] = {{0.0L, 0.0L}, {-0.0L, 0.0L},  {0.0L, -0.0L}, {-0.0L, -0.0L},
                                    {3.5L, 3.5L}, {-3.5L, -3.5L}, {-0.0L, 2.0L}, {2.0L, -0.0L}};
    for (const auto& [a, b] : cases) {
        const SoftExtended sa(a), sb(b);
        const auto sign = [](long double v) { return std::signbit(v); };
        const auto softSign = [&](SoftExtended v) { return sign(static_cast<long double>(v)); };
        EXPECT_EQ(softSign(sa + sb), sign(a + b))
            << static_cast<double>(a) << " + " << static_cast<double>(b);
        EXPECT_EQ(softSign(sa - sb), sign(a - b))
            << static_cast<double>(a) << " - " << static_cast<double>(b);
        EXPECT_EQ(softSign(sa * sb), sign(a * b))
            << static_cast<double>(a) << " * " << static_cast<double>(b);
        EXPECT_EQ(BitsOf(sa + sb), BitsOf(a + b));
        EXPECT_EQ(BitsOf(sa * sb), BitsOf(a * b));
    }
}

// Loads are exact: whole numbers to the ends of 64 bits, doubles down to the
// subnormals, negative zero.
TEST(SoftExtended, LoadsAreExact) {
    const long long integers[] = {0,
                                  1,
                                  -1,
                                  2,
                                  3,
                                  255,
                                  -256,
                                  65535,
                                  1LL << 31,
                                  -(1LL << 31),
                                  (1LL << 53) + 1,
                                  (1LL << 62) + 1,
                                  INT64_MAX,
                                  INT64_MIN,
                                  INT64_MIN + 1,
                                  -1234567890123LL};
    for (const long long value : integers) {
        EXPECT_EQ(BitsOf(SoftExtended(value)), BitsOf(static_cast<long double>(value))) << value;
    }
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              -1.5,
                              0.1,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::min() / 3,
                              std::nextafter(std::numeric_limits<double>::min(), 0.0),
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              std::numbers::pi};
    for (const double value : doubles) {
        const long double hardware = value;
        EXPECT_EQ(BitsOf(SoftExtended(value)), BitsOf(hardware)) << value;
        EXPECT_EQ(std::signbit(static_cast<long double>(SoftExtended(value))), std::signbit(value));
        // Back to double: exact for normal ones (subnormal results are below
        // the demo's range and flush to zero).
        if (std::isnormal(value)) {
            EXPECT_EQ(static_cast<double>(SoftExtended(value)), value);
        }
    }
}

// The x87 store rounds half to even at every magnitude: n + 1/2 exactly,
// and one unit of the last place either side of it; below 1/2, the values
// between 1/2 and 1, and the largest values a 32-bit store takes.
TEST(SoftExtended, RoundingToIntegersAsTheHardware) {
    std::vector<long double> values = {0.5L,
                                       0.75L,
                                       0.25L,
                                       std::nextafter(0.5L, 0.0L),
                                       std::nextafter(0.5L, 1.0L),
                                       std::nextafter(1.0L, 0.0L),
                                       2147483647.0L,
                                       2147483646.5L,
                                       -2147483648.0L,
                                       -2147483647.5L};
    for (const long double whole :
         {0.0L, 1.0L, 2.0L, 3.0L, 254.0L, 255.0L, 65535.0L, 1e6L, 1073741823.0L, 2147483646.0L}) {
        const long double tie = whole + 0.5L;
        values.push_back(tie);
        values.push_back(std::nextafter(tie, 0.0L));
        values.push_back(std::nextafter(tie, 4e9L));
        values.push_back(whole);
        values.push_back(std::nextafter(whole, 0.0L));
    }
    for (const long double value : values) {
        for (const long double signed_value : {value, -value}) {
            // Only where the result is a 32-bit integer (2^31 is not).
            if (signed_value < 2147483647.5L) {
                EXPECT_EQ(qelth::core::Round(SoftExtended(signed_value)),
                          qelth::core::Round(signed_value))
                    << static_cast<double>(signed_value);
            }
            // A truncating conversion is defined only where the result fits.
            if (signed_value > -2147483649.0L && signed_value < 2147483648.0L) {
                EXPECT_EQ(static_cast<std::int32_t>(SoftExtended(signed_value)),
                          static_cast<std::int32_t>(signed_value));
            }
        }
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
