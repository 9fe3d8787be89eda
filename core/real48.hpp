// The 48-bit real format in which the demo stores its real tables and
// variables: byte 0 is the exponent biased by 129 (0 means zero), bytes 1..5
// a little-endian 39-bit fraction below an implicit leading 1, and the top bit
// of byte 5 the sign. Arithmetic runs in extended precision (long double); a
// value is rounded to this format whenever it is stored.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qelth::core {

using Real48Bytes = std::array<std::uint8_t, 6>;

// RoundToReal48 (below) through the C library's frexp, nearbyint and ldexp:
// every platform, whatever its long double (RoundToReal48 off x86-64).
double RoundToReal48Portable(long double value);

// The stored bytes of a value that is already representable (RoundToReal48).
Real48Bytes EncodeReal48(double value);
double DecodeReal48(const Real48Bytes& bytes);

// The 48-bit value nearest to `value` (ties to even), as a double, which
// holds every 48-bit value exactly. Magnitudes below the smallest 48-bit
// number become 0; the format's largest exponent is never reached by the demo.
inline double RoundToReal48(long double value) {
#if defined(__x86_64__)
    // The x87 extended format holds an explicit 64-bit significand, so the
    // rounding to 40 significant bits (ties to even) works on its bits: the
    // scenes round every stored real, many thousands of times a frame.
    static_assert(std::numeric_limits<long double>::digits == 64);
    constexpr int FractionBits = 39;
    constexpr int SmallestExponent = 1 - 129;  // exponent byte 1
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
    return RoundToReal48Portable(value);
#endif
}

}  // namespace qelth::core
