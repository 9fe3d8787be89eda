// Conversion of an extended-precision real to an integer as the demo does it:
// to the nearest integer, ties to even (Round(0.5) = 0, Round(1.5) = 2,
// Round(2.5) = 2). Needs the default rounding mode, which nothing changes.
#pragma once

#include <cmath>
#include <cstdint>

namespace qelth::core {

// The C library's conversion in the current rounding mode: every platform.
inline std::int32_t RoundPortable(long double value) {
    return static_cast<std::int32_t>(std::lrint(value));
}

inline std::int32_t Round(long double value) {
#if defined(__x86_64__) && defined(__GNUC__)
    // The x87 store converts in the current rounding mode, exactly as the
    // library's lrintl does (it is that same instruction), without the call:
    // the scenes convert hundreds of thousands of reals a second of show.
    long long result;
    __asm__("fistpll %0" : "=m"(result) : "t"(value) : "st");
    return static_cast<std::int32_t>(result);
#else
    return RoundPortable(value);
#endif
}

}  // namespace qelth::core
