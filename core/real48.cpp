#include "core/real48.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace qelth::core {
namespace {
constexpr int FractionBits = 39;
constexpr int ExponentBias = 129;
// Smallest normal 48-bit magnitude: exponent byte 1, so 2^(1 - 129).
constexpr int SmallestExponent = 1 - ExponentBias;
}  // namespace

double RoundToReal48(long double value) {
#if defined(__x86_64__) || defined(__i386__)
    // The x87 extended format holds an explicit 64-bit significand, so the
    // rounding to 40 significant bits (ties to even) works on its bits: the
    // scenes round every stored real, many thousands of times a frame.
    static_assert(std::numeric_limits<long double>::digits == 64);
    std::uint64_t significand = 0;
    std::uint16_t signAndExponent = 0;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8,
                sizeof signAndExponent);
    // Zero, extended subnormals (far below the format), infinities and NaN.
    if ((significand >> 63) == 0 || (signAndExponent & 0x7FFF) == 0x7FFF) return 0.0;
    constexpr int DroppedBits = 64 - (FractionBits + 1);
    constexpr std::uint64_t Half = std::uint64_t{1} << (DroppedBits - 1);
    std::uint64_t kept = significand >> DroppedBits;
    const std::uint64_t dropped = significand & ((std::uint64_t{1} << DroppedBits) - 1);
    if (dropped > Half || (dropped == Half && (kept & 1) != 0)) ++kept;
    // value = kept / 2^39 * 2^exponent, with kept in [2^39, 2^40] after rounding.
    int exponent = (signAndExponent & 0x7FFF) - 16383;
    if ((kept >> (FractionBits + 1)) != 0) {
        kept >>= 1;
        ++exponent;
    }
    const bool negative = (signAndExponent & 0x8000) != 0;
    if (exponent < SmallestExponent) return 0.0;
    if (exponent > 1023) return negative ? -HUGE_VAL : HUGE_VAL;
    const std::uint64_t bits = (std::uint64_t{negative} << 63) |
                               (static_cast<std::uint64_t>(exponent + 1023) << 52) |
                               ((kept << (52 - FractionBits)) & ((std::uint64_t{1} << 52) - 1));
    double result = 0.0;
    std::memcpy(&result, &bits, sizeof result);
    return result;
#else
    if (value == 0.0L || !std::isfinite(value)) return 0.0;
    int exponent = 0;
    // value = mantissa * 2^exponent with |mantissa| in [0.5, 1): the 40
    // significant bits are mantissa * 2^40, rounded ties to even.
    const long double mantissa = std::frexp(value, &exponent);
    const long double significand = std::nearbyint(std::ldexp(mantissa, FractionBits + 1));
    const long double rounded = std::ldexp(significand, exponent - (FractionBits + 1));
    if (std::fabs(rounded) < std::ldexp(1.0L, SmallestExponent)) return 0.0;
    return static_cast<double>(rounded);
#endif
}

Real48Bytes EncodeReal48(double value) {
    Real48Bytes bytes{};
    if (value == 0.0) return bytes;
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // |value| = (1 + fraction / 2^39) * 2^(e - 129) with e = exponent + 128.
    const auto fraction =
        static_cast<std::uint64_t>(std::ldexp(mantissa * 2.0 - 1.0, FractionBits));
    bytes[0] = static_cast<std::uint8_t>(exponent - 1 + ExponentBias);
    for (int i = 0; i < 5; ++i) bytes[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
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
