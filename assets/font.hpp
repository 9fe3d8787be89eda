// The project's own 8 x 16 font: 256 glyphs of 16 bytes, row 0 first, bit 7
// the leftmost pixel. Compiled from the text art in assets/font/.
#pragma once

#include <array>
#include <cstdint>

namespace qelth::assets {

extern const std::array<std::uint8_t, 256 * 16> Font8x16;

}  // namespace qelth::assets
