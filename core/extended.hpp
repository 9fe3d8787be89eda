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

#include <cmath>
#include <cstdint>

namespace qelth::core {

class SoftExtended {
  public:
    constexpr SoftExtended() = default;
    // Exact, as the x87 loads them.
    SoftExtended(int value) : SoftExtended(static_cast<long long>(value)) {}
    SoftExtended(unsigned value) : SoftExtended(static_cast<long long>(value)) {}
    SoftExtended(long value) : SoftExtended(static_cast<long long>(value)) {}
    SoftExtended(unsigned long value) : SoftExtended(static_cast<long long>(value)) {}
    SoftExtended(long long value);
    SoftExtended(double value);
    // Rounded to the 64-bit significand (exact where long double is the x87
    // format, as in the tests).
    SoftExtended(long double value);

    explicit operator double() const;
    explicit operator long double() const;  // exact where long double is as wide
    // Towards zero, as a C cast.
    explicit operator std::int32_t() const { return static_cast<std::int32_t>(Truncate()); }
    explicit operator std::int64_t() const { return Truncate(); }
    explicit operator std::uint8_t() const { return static_cast<std::uint8_t>(Truncate()); }
    explicit operator std::int16_t() const { return static_cast<std::int16_t>(Truncate()); }
    explicit operator std::uint16_t() const { return static_cast<std::uint16_t>(Truncate()); }

    friend SoftExtended operator+(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a, SoftExtended b);
    friend SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator/(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a) {
        a.negative_ = !a.negative_;
        return a;
    }
    SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
    SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
    SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
    SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

    friend bool operator==(SoftExtended a, SoftExtended b) { return Compare(a, b) == 0; }
    friend bool operator!=(SoftExtended a, SoftExtended b) { return Compare(a, b) != 0; }
    friend bool operator<(SoftExtended a, SoftExtended b) { return Compare(a, b) < 0; }
    friend bool operator>(SoftExtended a, SoftExtended b) { return Compare(a, b) > 0; }
    friend bool operator<=(SoftExtended a, SoftExtended b) { return Compare(a, b) <= 0; }
    friend bool operator>=(SoftExtended a, SoftExtended b) { return Compare(a, b) >= 0; }

    // The nearest integer, ties to even (the x87 store in the default mode).
    std::int64_t RoundToInteger() const;
    // The value as the x87 holds it: the significand (top bit set, or 0 for
    // zero) and the unbiased exponent, value = significand * 2^(exponent - 63).
    std::uint64_t Significand() const { return significand_; }
    int Exponent() const { return exponent_; }
    bool Negative() const { return negative_; }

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

    std::uint64_t significand_ = 0;
    std::int32_t exponent_ = 0;
    bool negative_ = false;

    friend struct ExtendedBits;
};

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
// The nearest integer, ties to even; the nearest 48-bit real (real48.hpp).
std::int32_t Round(SoftExtended value);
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
