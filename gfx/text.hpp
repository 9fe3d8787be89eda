// Lettering from the 8 x 16 bitmap font: glyph c is the 16 bytes at
// FontPtr + c * 16, row 0 first, bit 7 the leftmost pixel. Character i of a
// text (counted from 1) has its left column at x + 16 * i. Nothing clips.
#pragma once

#include <cstdint>
#include <string_view>

namespace qelth::gfx {

extern const std::uint8_t* FontPtr;

// Points FontPtr at the glyph table of the given font; 6 is the 8 x 16 font.
void SelectFont(std::uint8_t font);

// Each covered pixel becomes its value XOR 255.
void DrawTextXor(std::uint8_t* frame, int x, int y, std::string_view text);
// Each covered pixel becomes 255.
void DrawTextSolid(std::uint8_t* frame, int x, int y, std::string_view text);
// Placed at x = 140 - 8 * length; glyph row r, bit position b gets
// (b + r) * 8 + 20.
void DrawTextGradient(std::uint8_t* frame, int y, std::string_view text);

}  // namespace qelth::gfx
