// The PCX decoder for the two linked pictures: 8 bits per pixel, run-length
// encoded, 256-colour palette after a 0Ch marker. Index 255 is transparent.
#pragma once

#include <cstdint>
#include <span>

namespace qelth::gfx {

// Writes the picture into the 320 x 200 `destination` with its top-left
// corner at (x, y); with loadPalette 1 also sets DAC entries 0..254 from its
// palette. Reads nothing past the end of `picture` and writes nothing
// outside the destination frame.
void DecodePcx(int x, int y, std::span<const std::uint8_t> picture, std::uint8_t* destination,
               std::uint8_t loadPalette);

}  // namespace qelth::gfx
