// The 48-bit real format in which the demo stores its real tables and
// variables: byte 0 is the exponent biased by 129 (0 means zero), bytes 1..5
// a little-endian 39-bit fraction below an implicit leading 1, and the top bit
// of byte 5 the sign. Arithmetic runs in extended precision (long double); a
// value is rounded to this format whenever it is stored.
#pragma once

#include <array>
#include <cstdint>

namespace qelth::core {

using Real48Bytes = std::array<std::uint8_t, 6>;

// The 48-bit value nearest to `value` (ties to even), as a double, which
// holds every 48-bit value exactly. Magnitudes below the smallest 48-bit
// number become 0; the format's largest exponent is never reached by the demo.
double RoundToReal48(long double value);

// The stored bytes of a value that is already representable (RoundToReal48).
Real48Bytes EncodeReal48(double value);
double DecodeReal48(const Real48Bytes& bytes);

}  // namespace qelth::core
