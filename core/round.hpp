// Conversion of an extended-precision real to an integer as the demo does it:
// to the nearest integer, ties to even (Round(0.5) = 0, Round(1.5) = 2,
// Round(2.5) = 2). Needs the default rounding mode, which nothing changes.
#pragma once

#include <cmath>
#include <cstdint>

namespace qelth::core {

inline std::int32_t Round(long double value) {
    return static_cast<std::int32_t>(std::lrint(value));
}

}  // namespace qelth::core
