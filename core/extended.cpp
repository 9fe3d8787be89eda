#include "core/extended.hpp"

#include <bit>
#include <cfloat>
#include <cstring>

#include "core/real48.hpp"

namespace qelth::core {

__extension__ typedef unsigned __int128 U128;

// Sine and cosine are evaluated in a binary128 type (113-bit significand),
// with the argument reduced against pi/2 held in 335 bits, and then rounded
// to the 64-bit significand.
#if LDBL_MANT_DIG >= 113
using Wide = long double;
#elif defined(__SIZEOF_FLOAT128__)
__extension__ typedef __float128 Wide;
#else
#error "SoftExtended needs a binary128 type (a 128-bit long double or __float128)"
#endif

struct ExtendedBits {
    // The nearest SoftExtended (ties to even) to magnitude * 2^scale, with
    // `sticky` when something non-zero below the magnitude was cut off.
    static SoftExtended Round(U128 magnitude, int scale, bool negative, bool sticky = false) {
        SoftExtended result;
        if (magnitude == 0) return result;
        const int top = 127 - Leading(magnitude);
        std::uint64_t kept = 0;
        if (top > 63) {
            const int shift = top - 63;
            kept = static_cast<std::uint64_t>(magnitude >> shift);
            const U128 rest = magnitude & ((U128{1} << shift) - 1);
            const U128 half = U128{1} << (shift - 1);
            if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) {
                if (++kept == 0) {
                    kept = std::uint64_t{1} << 63;
                    ++scale;
                }
            }
            scale += shift;
        } else {
            kept = static_cast<std::uint64_t>(magnitude) << (63 - top);
            scale -= 63 - top;
        }
        result.significand_ = kept;
        result.exponent_ = scale + 63;
        result.negative_ = negative;
        return result;
    }

    static int Leading(U128 value) {
        const auto high = static_cast<std::uint64_t>(value >> 64);
        return high != 0 ? std::countl_zero(high)
                         : 64 + std::countl_zero(static_cast<std::uint64_t>(value));
    }

    // binary128: sign, 15-bit exponent biased by 16383, 112-bit fraction.
    static U128 WideBits(Wide value) {
        U128 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    static Wide FromWideBits(U128 bits) {
        Wide value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    static Wide ToWide(SoftExtended x) {
        if (x.significand_ == 0) return 0;
        const U128 fraction = (U128{x.significand_} << 49) & ((U128{1} << 112) - 1);
        const U128 exponent = static_cast<U128>(x.exponent_ + 16383) << 112;
        return FromWideBits((U128{x.negative_} << 127) | exponent | fraction);
    }
    static SoftExtended FromWide(Wide value) {
        const U128 bits = WideBits(value);
        const bool negative = (bits >> 127) != 0;
        const int biased = static_cast<int>((bits >> 112) & 0x7FFF);
        if (biased == 0) {
            // Zero, with its sign, and subnormals far below the demo's range.
            SoftExtended zero;
            zero.negative_ = negative;
            return zero;
        }
        const U128 significand = (bits & ((U128{1} << 112) - 1)) | (U128{1} << 112);
        return Round(significand, biased - 16383 - 112, negative);
    }
    // 2^exponent in Wide.
    static Wide Power2(int exponent) {
        return FromWideBits(static_cast<U128>(exponent + 16383) << 112);
    }
};

namespace {

using Bits = ExtendedBits;

SoftExtended SignedZero(bool negative) {
    return negative ? -SoftExtended{} : SoftExtended{};
}

Wide WideFrom(std::uint64_t high, std::uint64_t low, int scale) {
    return static_cast<Wide>((U128{high} << 64) | low) * Bits::Power2(scale);
}

// pi/2 in three parts: the first short enough that n * part is exact.
const Wide HalfPi1 = WideFrom(0xc90fdaa22, 0x168c234c4c6628b8, -99);
const Wide HalfPi2 = WideFrom(0x1b839a252049, 0xc1114cf98e804177, -212);
const Wide HalfPi3 = WideFrom(0x1a98ec4e6c894, 0x52821e638d01377b, -325);
const Wide TwoOverPi = 1 / (HalfPi1 + HalfPi2);

// Taylor series about 0 for |r| <= pi/4 + a little: the terms fall below
// 2^-120 of the sum well before the last.
Wide SinSeries(Wide r) {
    const Wide r2 = r * r;
    Wide sum = 0;
    for (int n = 29; n >= 3; n -= 2) sum = (sum + 1) * r2 / static_cast<Wide>(-(n - 1) * n);
    return r + r * sum;
}
Wide CosSeries(Wide r) {
    const Wide r2 = r * r;
    Wide sum = 0;
    for (int n = 28; n >= 2; n -= 2) sum = (sum + 1) * r2 / static_cast<Wide>(-(n - 1) * n);
    return 1 + sum;
}

// value = r + quadrant * pi/2 with |r| <= about pi/4.
Wide Reduce(Wide value, std::int64_t& quadrant) {
    const Wide scaled = value * TwoOverPi;
    quadrant = static_cast<std::int64_t>(scaled < 0 ? scaled - Wide{0.5} : scaled + Wide{0.5});
    const Wide n = static_cast<Wide>(quadrant);
    return ((value - n * HalfPi1) - n * HalfPi2) - n * HalfPi3;
}

}  // namespace

#if LDBL_MANT_DIG < 113
SoftExtended::SoftExtended(long double value) {
#if LDBL_MANT_DIG == 64
    std::uint64_t significand = 0;
    std::uint16_t signAndExponent = 0;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8,
                sizeof signAndExponent);
    if (significand == 0) {
        negative_ = (signAndExponent & 0x8000) != 0;  // zero keeps its sign
        return;
    }
    *this = Bits::Round(significand, (signAndExponent & 0x7FFF) - 16383 - 63,
                        (signAndExponent & 0x8000) != 0);
#else
    *this = SoftExtended(static_cast<double>(value));
#endif
}
#endif

SoftExtended::operator double() const {
    if (significand_ == 0) return negative_ ? -0.0 : 0.0;
    // Round the 64-bit significand to 53 bits, ties to even.
    std::uint64_t kept = significand_ >> 11;
    const std::uint64_t rest = significand_ & 0x7FF;
    int exponent = exponent_;
    if (rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) {
        if (++kept == (std::uint64_t{1} << 53)) {
            kept >>= 1;
            ++exponent;
        }
    }
    if (exponent < -1022) return negative_ ? -0.0 : 0.0;  // below the demo's range
    if (exponent > 1023) return negative_ ? -HUGE_VAL : HUGE_VAL;
    const std::uint64_t bits = (std::uint64_t{negative_} << 63) |
                               (static_cast<std::uint64_t>(exponent + 1023) << 52) |
                               (kept & ((std::uint64_t{1} << 52) - 1));
    double result = 0;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

SoftExtended::operator long double() const {
#if LDBL_MANT_DIG == 64
    if (significand_ == 0) return negative_ ? -0.0L : 0.0L;
    long double value = 0;
    const std::uint16_t signAndExponent =
        static_cast<std::uint16_t>((negative_ ? 0x8000 : 0) | (exponent_ + 16383));
    std::memcpy(&value, &significand_, sizeof significand_);
    std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signAndExponent,
                sizeof signAndExponent);
    return value;
#elif LDBL_MANT_DIG >= 113
    return Bits::ToWide(*this);
#else
    return static_cast<double>(*this);
#endif
}

namespace {
// high:low / divisor for high < divisor and a divisor with its top bit set,
// in 32-bit digits (Knuth's long division, two quotient digits): the
// quotient, and the remainder in `remainder`.
std::uint64_t DivideNormalized(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                               std::uint64_t& remainder) {
    constexpr std::uint64_t Base = std::uint64_t{1} << 32;
    const std::uint64_t d1 = divisor >> 32, d0 = divisor & 0xFFFFFFFF;
    const std::uint64_t l1 = low >> 32, l0 = low & 0xFFFFFFFF;
    std::uint64_t q1 = high / d1;
    std::uint64_t rest = high - q1 * d1;
    while (q1 >= Base || q1 * d0 > ((rest << 32) | l1)) {
        --q1;
        rest += d1;
        if (rest >= Base) break;
    }
    const std::uint64_t middle = (high << 32) + l1 - q1 * divisor;  // modulo 2^64
    std::uint64_t q0 = middle / d1;
    rest = middle - q0 * d1;
    while (q0 >= Base || q0 * d0 > ((rest << 32) | l0)) {
        --q0;
        rest += d1;
        if (rest >= Base) break;
    }
    remainder = (middle << 32) + l0 - q0 * divisor;
    return (q1 << 32) + q0;
}
}  // namespace

SoftExtended operator/(SoftExtended a, SoftExtended b) {
    const bool negative = a.negative_ != b.negative_;
    // The demo never divides by 0.
    if (a.significand_ == 0 || b.significand_ == 0) return SignedZero(negative);
    // a * 2^64 / b, both significands in [2^63, 2^64): 64 or 65 quotient bits.
    std::uint64_t high = a.significand_;
    const std::uint64_t divisor = b.significand_;
    const bool carry = high >= divisor;
    if (carry) high -= divisor;
    std::uint64_t remainder = 0;
    const std::uint64_t quotient = DivideNormalized(high, 0, divisor, remainder);
    const int exponent = a.exponent_ - b.exponent_;
    if (carry) {
        return SoftExtended::Rounded((std::uint64_t{1} << 63) | (quotient >> 1),
                                     (quotient & 1) != 0, remainder != 0, exponent, negative);
    }
    // The next quotient bit is whether 2 * remainder >= divisor.
    const std::uint64_t toNext = divisor - remainder;
    const bool guard = remainder >= toNext;
    return SoftExtended::Rounded(quotient, guard, guard ? remainder != toNext : remainder != 0,
                                 exponent - 1, negative);
}

std::int64_t SoftExtended::Truncate() const {
    if (significand_ == 0 || exponent_ < 0) return 0;
    if (exponent_ > 62) return negative_ ? INT64_MIN : INT64_MAX;  // beyond the demo's range
    const auto whole = static_cast<std::int64_t>(significand_ >> (63 - exponent_));
    return negative_ ? -whole : whole;
}

SoftExtended Sqrt(SoftExtended value) {
    if (value.significand_ == 0 || value.negative_) return {};  // the demo takes no sqrt(<0)
    // value = n * 2^(2k) with n the significand shifted left by 63 or 64.
    const int shift = ((value.exponent_ - 63) & 1) != 0 ? 63 : 64;
    const U128 n = U128{value.significand_} << shift;
    const int half = (value.exponent_ - 63 - shift) / 2;
    // The integer square root, bit by bit.
    U128 root = 0;
    U128 remainder = 0;
    for (int i = 63; i >= 0; --i) {
        remainder = (remainder << 2) | (n >> (2 * i) & 3);
        const U128 trial = (root << 2) | 1;
        root <<= 1;
        if (remainder >= trial) {
            remainder -= trial;
            root |= 1;
        }
    }
    // No square root lies halfway between two 64-bit significands, so the
    // rest alone tells the side: below when remainder <= root.
    return ExtendedBits::Round((root << 1) | (remainder > root ? 1 : 0), half - 1, false,
                               remainder != 0);
}

namespace {
// sin(r + quadrant * pi/2) from the reduced argument r.
SoftExtended SinInQuadrant(const Wide& r, std::int64_t quadrant) {
    switch (quadrant & 3) {
        case 0:
            return Bits::FromWide(SinSeries(r));
        case 1:
            return Bits::FromWide(CosSeries(r));
        case 2:
            return Bits::FromWide(-SinSeries(r));
        default:
            return Bits::FromWide(-CosSeries(r));
    }
}
}  // namespace

SoftExtended Sin(SoftExtended value) {
    std::int64_t quadrant = 0;
    const Wide r = Reduce(Bits::ToWide(value), quadrant);
    return SinInQuadrant(r, quadrant);
}

// cos(x) = sin(x + pi/2): one quadrant further on.
SoftExtended Cos(SoftExtended value) {
    std::int64_t quadrant = 0;
    const Wide r = Reduce(Bits::ToWide(value), quadrant);
    return SinInQuadrant(r, quadrant + 1);
}

double RoundToReal48(SoftExtended value) {
    // As the x87 path of RoundToReal48: the significand rounded to 40 bits.
    constexpr int FractionBits = 39;
    constexpr int SmallestExponent = 1 - 129;
    if (value.Significand() == 0) return 0.0;
    constexpr int DroppedBits = 64 - (FractionBits + 1);
    constexpr std::uint64_t Half = std::uint64_t{1} << (DroppedBits - 1);
    std::uint64_t kept = value.Significand() >> DroppedBits;
    const std::uint64_t dropped = value.Significand() & ((std::uint64_t{1} << DroppedBits) - 1);
    if (dropped > Half || (dropped == Half && (kept & 1) != 0)) ++kept;
    int exponent = value.Exponent();
    if ((kept >> (FractionBits + 1)) != 0) {
        kept >>= 1;
        ++exponent;
    }
    if (exponent < SmallestExponent) return 0.0;
    if (exponent > 1023) {
        const double magnitude = std::ldexp(static_cast<double>(kept), exponent - FractionBits);
        return value.Negative() ? -magnitude : magnitude;
    }
    // A normal double, written out (ldexp is a library call in WebAssembly).
    const std::uint64_t bits =
        (std::uint64_t{value.Negative()} << 63) |
        (static_cast<std::uint64_t>(exponent + 1023) << 52) |
        ((kept & ((std::uint64_t{1} << FractionBits) - 1)) << (52 - FractionBits));
    double result = 0;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

}  // namespace qelth::core
