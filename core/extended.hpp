// The demo's extended-precision real: the x87 80-bit format, a 64-bit
// significand rounded to nearest, ties to even, after every operation.
//
// On x86 that is the hardware's long double, and Extended is long double.
// Elsewhere long double is another format (WebAssembly: a 128-bit quad, and
// its sinl and cosl compute in double precision), which changes rounded
// results and so frames; there Extended is SoftExtended, which computes every
// operation as the x87 does. SoftExtended builds on every platform, so the
// tests check it against the hardware.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qelth::core {

class SoftExtended {
  public:
    constexpr SoftExtended() = default;
    // Exact, as the x87 loads them.
    SoftExtended(int value) : SoftExtended(static_cast<long long>(value)) {}
    SoftExtended(unsigned value) : SoftExtended(static_cast<long long>(value)) {}
    SoftExtended(long value) : SoftExtended(static_cast<long long>(value)) {}
    SoftExtended(unsigned long value) : SoftExtended(static_cast<long long>(value)) {}
    SoftExtended(long long value) {
        if (value == 0) return;
        // The magnitude, also of the most negative value.
        const auto bits = static_cast<std::uint64_t>(value);
        *this = Normalized(value < 0 ? std::uint64_t{0} - bits : bits, 63, value < 0);
    }
    SoftExtended(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        const bool negative = (bits >> 63) != 0;
        const int biased = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        if (biased == 0) {
            // Zero (with its sign) or subnormal.
            *this = fraction == 0 ? Zero(negative) : Normalized(fraction, 63 - 1074, negative);
            return;
        }
        *this = Normalized(fraction | (std::uint64_t{1} << 52), biased - 1023 + 11, negative);
    }
    // Rounded to the 64-bit significand (exact where long double is the x87
    // format, as in the tests).
#if LDBL_MANT_DIG >= 113
    // The binary128 of WebAssembly, little-endian: the demo's literals.
    SoftExtended(long double value) {
        std::uint64_t words[2] = {};
        std::memcpy(words, &value, sizeof words);
        *this = FromBinary128(words[1], words[0]);
    }
#else
    SoftExtended(long double value);
#endif
    // The nearest value (ties to even) to the IEEE binary128 number with the
    // bits high:low. Zero and subnormals give zero with their sign.
    static SoftExtended FromBinary128(std::uint64_t high, std::uint64_t low) {
        const bool negative = (high >> 63) != 0;
        const int biased = static_cast<int>((high >> 48) & 0x7FFF);
        if (biased == 0) return Zero(negative);
        // The 113-bit significand's top 64 bits, and the 49 below them.
        constexpr std::uint64_t Fraction48 = (std::uint64_t{1} << 48) - 1;
        const std::uint64_t kept =
            (std::uint64_t{1} << 63) | ((high & Fraction48) << 15) | (low >> 49);
        const std::uint64_t rest = low & ((std::uint64_t{1} << 49) - 1);
        return Rounded(kept, (rest >> 48) != 0, (rest & Fraction48) != 0, biased - 16383, negative);
    }

    explicit operator double() const;
    explicit operator long double() const;  // exact where long double is as wide
    // Towards zero, as a C cast.
    explicit operator std::int32_t() const {
        return static_cast<std::int32_t>(Truncate());
    }
    explicit operator std::int64_t() const {
        return Truncate();
    }
    explicit operator std::uint8_t() const {
        return static_cast<std::uint8_t>(Truncate());
    }
    explicit operator std::int16_t() const {
        return static_cast<std::int16_t>(Truncate());
    }
    explicit operator std::uint16_t() const {
        return static_cast<std::uint16_t>(Truncate());
    }

    // Sum, difference and product are the page's hottest arithmetic: they
    // are written here, inline, in 64-bit integer steps (WebAssembly has no
    // 128-bit integers; their shifts and products are library calls).
    friend inline SoftExtended operator+(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a, SoftExtended b) {
        return a + -b;
    }
    friend inline SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator/(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a) {
        a.negative_ = !a.negative_;
        return a;
    }
    SoftExtended& operator+=(SoftExtended b) {
        return *this = *this + b;
    }
    SoftExtended& operator-=(SoftExtended b) {
        return *this = *this - b;
    }
    SoftExtended& operator*=(SoftExtended b) {
        return *this = *this * b;
    }
    SoftExtended& operator/=(SoftExtended b) {
        return *this = *this / b;
    }

    friend bool operator==(SoftExtended a, SoftExtended b) {
        return Compare(a, b) == 0;
    }
    friend bool operator!=(SoftExtended a, SoftExtended b) {
        return Compare(a, b) != 0;
    }
    friend bool operator<(SoftExtended a, SoftExtended b) {
        return Compare(a, b) < 0;
    }
    friend bool operator>(SoftExtended a, SoftExtended b) {
        return Compare(a, b) > 0;
    }
    friend bool operator<=(SoftExtended a, SoftExtended b) {
        return Compare(a, b) <= 0;
    }
    friend bool operator>=(SoftExtended a, SoftExtended b) {
        return Compare(a, b) >= 0;
    }

    // The nearest integer, ties to even (the x87 store in the default mode);
    // Round below gives it as 32 bits.
    std::int64_t RoundToInteger() const;
    // The value as the x87 holds it: the significand (top bit set, or 0 for
    // zero) and the unbiased exponent, value = significand * 2^(exponent - 63).
    std::uint64_t Significand() const {
        return significand_;
    }
    int Exponent() const {
        return exponent_;
    }
    bool Negative() const {
        return negative_;
    }

    friend SoftExtended Sqrt(SoftExtended value);
    friend SoftExtended Sin(SoftExtended value);
    friend SoftExtended Cos(SoftExtended value);
    friend SoftExtended Abs(SoftExtended value) {
        value.negative_ = false;
        return value;
    }

  private:
    static int Compare(SoftExtended a, SoftExtended b);
    std::int64_t Truncate() const;
    static SoftExtended Zero(bool negative) {
        SoftExtended zero;
        zero.negative_ = negative;
        return zero;
    }
    // `kept` (top bit set) * 2^(exponent - 63), rounded to nearest, ties to
    // even, by what lies below it: its first bit `guard` and whether any bit
    // after that is set (`below`).
    static SoftExtended Rounded(std::uint64_t kept, bool guard, bool below, int exponent,
                                bool negative) {
        if (guard && (below || (kept & 1) != 0)) {
            if (++kept == 0) {
                kept = std::uint64_t{1} << 63;
                ++exponent;
            }
        }
        SoftExtended result;
        result.significand_ = kept;
        result.exponent_ = exponent;
        result.negative_ = negative;
        return result;
    }
    // magnitude * 2^(exponent - 63) for a non-zero magnitude: exact.
    static SoftExtended Normalized(std::uint64_t magnitude, int exponent, bool negative) {
        const int shift = std::countl_zero(magnitude);
        SoftExtended result;
        result.significand_ = magnitude << shift;
        result.exponent_ = exponent - shift;
        result.negative_ = negative;
        return result;
    }

    std::uint64_t significand_ = 0;
    std::int32_t exponent_ = 0;
    bool negative_ = false;

    friend struct ExtendedBits;
};

namespace soft_extended {
// The full product of two 64-bit numbers as {high, low} halves, from 32-bit
// pieces.
inline std::pair<std::uint64_t, std::uint64_t> FullProduct(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFF, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFF)};
}
}  // namespace soft_extended

inline SoftExtended operator*(SoftExtended a, SoftExtended b) {
    const bool negative = a.negative_ != b.negative_;
    if (a.significand_ == 0 || b.significand_ == 0) return SoftExtended::Zero(negative);
    auto [high, low] = soft_extended::FullProduct(a.significand_, b.significand_);
    // Both significands are at least 2^63: the product's top bit is bit 127
    // or bit 126.
    int exponent = a.exponent_ + b.exponent_ + 1;
    if ((high >> 63) == 0) {
        high = (high << 1) | (low >> 63);
        low <<= 1;
        --exponent;
    }
    return SoftExtended::Rounded(high, (low >> 63) != 0, (low << 1) != 0, exponent, negative);
}

inline SoftExtended operator+(SoftExtended a, SoftExtended b) {
    if (b.significand_ == 0) {
        return a.significand_ == 0 ? SoftExtended::Zero(a.negative_ && b.negative_) : a;
    }
    if (a.significand_ == 0) return b;
    // a is the larger in magnitude.
    if (a.exponent_ < b.exponent_ ||
        (a.exponent_ == b.exponent_ && a.significand_ < b.significand_)) {
        std::swap(a, b);
    }
    // b aligned to a in 128 bits {high, low}, a's significand being the high
    // half; what falls off below is sticky.
    const int distance = a.exponent_ - b.exponent_;
    const std::uint64_t smaller = b.significand_;
    std::uint64_t bHigh = 0, bLow = 0;
    bool sticky = false;
    if (distance == 0) {
        bHigh = smaller;
    } else if (distance < 64) {
        bHigh = smaller >> distance;
        bLow = smaller << (64 - distance);
    } else if (distance == 64) {
        bLow = smaller;
    } else if (distance < 128) {
        bLow = smaller >> (distance - 64);
        sticky = (smaller << (128 - distance)) != 0;
    } else {
        sticky = true;
    }
    const int exponent = a.exponent_;
    if (a.negative_ == b.negative_) {
        const std::uint64_t high = a.significand_ + bHigh;
        if (high < bHigh) {
            // Carried out: the sum's top bit is one above a's.
            return SoftExtended::Rounded((high >> 1) | (std::uint64_t{1} << 63), (high & 1) != 0,
                                         bLow != 0 || sticky, exponent + 1, a.negative_);
        }
        return SoftExtended::Rounded(high, (bLow >> 63) != 0, (bLow << 1) != 0 || sticky, exponent,
                                     a.negative_);
    }
    // What fell off b makes the exact difference a little less than this:
    // one unit of the low half less, with the rest sticky.
    std::uint64_t low = std::uint64_t{0} - bLow;
    std::uint64_t high = a.significand_ - bHigh - (bLow != 0 ? 1 : 0);
    if (sticky) {
        if (low == 0) --high;
        --low;
    }
    if (high == 0 && low == 0) return {};
    int shift = 0;
    if (high == 0) {
        high = low;
        low = 0;
        shift = 64;
    }
    const int more = std::countl_zero(high);
    if (more != 0) {
        high = (high << more) | (low >> (64 - more));
        low <<= more;
        shift += more;
    }
    return SoftExtended::Rounded(high, (low >> 63) != 0, (low << 1) != 0 || sticky,
                                 exponent - shift, a.negative_);
}

inline int SoftExtended::Compare(SoftExtended a, SoftExtended b) {
    const bool aNegative = a.negative_ && a.significand_ != 0;
    const bool bNegative = b.negative_ && b.significand_ != 0;
    if (aNegative != bNegative) {
        return (a.significand_ == 0 && b.significand_ == 0) ? 0 : (aNegative ? -1 : 1);
    }
    int order = 0;
    if (a.significand_ == 0 || b.significand_ == 0) {
        order = (a.significand_ != 0) - (b.significand_ != 0);
    } else if (a.exponent_ != b.exponent_) {
        order = a.exponent_ < b.exponent_ ? -1 : 1;
    } else if (a.significand_ != b.significand_) {
        order = a.significand_ < b.significand_ ? -1 : 1;
    }
    return aNegative ? -order : order;
}

inline std::int64_t SoftExtended::RoundToInteger() const {
    if (significand_ == 0 || exponent_ < -1) return 0;
    if (exponent_ > 62) return negative_ ? INT64_MIN : INT64_MAX;  // beyond the demo's range
    const int dropped = 63 - exponent_;                            // 1..64
    std::uint64_t whole = 0, rest = significand_, half = std::uint64_t{1} << 63;
    if (dropped < 64) {
        whole = significand_ >> dropped;
        rest = significand_ & ((std::uint64_t{1} << dropped) - 1);
        half = std::uint64_t{1} << (dropped - 1);
    }
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    const auto value = static_cast<std::int64_t>(whole);
    return negative_ ? -value : value;
}

inline std::int32_t Round(SoftExtended value) {
    return static_cast<std::int32_t>(value.RoundToInteger());
}

#if defined(__x86_64__) || defined(__i386__)
#define QELTH_HARDWARE_EXTENDED 1
using Extended = long double;
#else
#define QELTH_HARDWARE_EXTENDED 0
using Extended = SoftExtended;
#endif

// Square root (correctly rounded, as the x87's), sine and cosine (to the
// nearest Extended of the exact value, as the C library's sinl and cosl give
// them for the demo's arguments) and magnitude.
SoftExtended Sqrt(SoftExtended value);
SoftExtended Sin(SoftExtended value);
SoftExtended Cos(SoftExtended value);
SoftExtended Abs(SoftExtended value);
// The nearest 48-bit real (real48.hpp).
double RoundToReal48(SoftExtended value);

#if QELTH_HARDWARE_EXTENDED
inline long double Sqrt(long double value) {
    return std::sqrt(value);
}
inline long double Sin(long double value) {
    return std::sin(value);
}
inline long double Cos(long double value) {
    return std::cos(value);
}
inline long double Abs(long double value) {
    return std::fabs(value);
}
#endif

// pi rounded to Extended.
inline const Extended ExtendedPi = Extended(3.141592653589793238462643383279502884L);

}  // namespace qelth::core
