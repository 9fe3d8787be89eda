/*
 * Rounds values to 40 significant bits, and packs them into six bytes or unpacks them. Encoding
 * truncates lower bits and lets the exponent byte wrap, so it relies on its input being rounded
 * first. Decoding is exact, since a double holds 53 bits.
 */
#include "core/real48.hpp"

#include <cmath>

namespace qelth::core {
namespace {
constexpr int FractionBits = 39;
constexpr int ExponentBias = 129;
// Smallest normal 48-bit magnitude: exponent byte 1, so 2^(1 - 129).
constexpr int SmallestExponent = 1 - ExponentBias;
}  // namespace

double RoundToReal48Portable(long double value) {
    if (value == 0.0L || !std::isfinite(value)) return 0.0;
    int exponent = 0;
    // value = mantissa * 2^exponent with |mantissa| in [0.5, 1): the 40
    // significant bits are mantissa * 2^40, rounded ties to even.
    const long double mantissa = std::frexp(value, &exponent);
    // Ties go to even only in the default rounding mode; a result of 2^40 simply carries into the
    // exponent.
    const long double significand = std::nearbyint(std::ldexp(mantissa, FractionBits + 1));
    const long double rounded = std::ldexp(significand, exponent - (FractionBits + 1));
    // Tested after rounding, so a value just below 2^-128 that rounds up to it survives.
    if (std::fabs(rounded) < std::ldexp(1.0L, SmallestExponent)) return 0.0;
    return static_cast<double>(rounded);
}

Real48Bytes EncodeReal48(double value) {
    Real48Bytes bytes{};
    if (value == 0.0) return bytes;
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // |value| = (1 + fraction / 2^39) * 2^(e - 129) with e = exponent + 128.
    const auto fraction =
        static_cast<std::uint64_t>(std::ldexp(mantissa * 2.0 - 1.0, FractionBits));
    // 1.0 gives mantissa 0.5 and exponent 1, hence byte 129.
    bytes[0] = static_cast<std::uint8_t>(exponent - 1 + ExponentBias);
    for (int i = 0; i < 5; ++i) bytes[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
    // The 39-bit fraction leaves this bit clear for the sign.
    if (value < 0) bytes[5] |= 0x80;
    return bytes;
}

double DecodeReal48(const Real48Bytes& bytes) {
    if (bytes[0] == 0) return 0.0;
    std::uint64_t fraction = 0;
    for (int i = 0; i < 5; ++i) fraction |= std::uint64_t{bytes[1 + i]} << (8 * i);
    const bool negative = (fraction >> FractionBits) & 1;
    fraction &= (std::uint64_t{1} << FractionBits) - 1;
    const double magnitude = std::ldexp(
        1.0 + std::ldexp(static_cast<double>(fraction), -FractionBits), bytes[0] - ExponentBias);
    return negative ? -magnitude : magnitude;
}

}  // namespace qelth::core
