// Additive scanline fill of one flat triangle: every covered pixel becomes 20
// palette steps brighter, saturating at 255, so overlapping triangles add up.
// The top row of a triangle and the left end of every span are left out.
#pragma once

#include <array>
#include <cstdint>

namespace qelth::scenes {

// The three corners of the triangle to fill (corner 1 at index 0), written
// by the caller before each FillTriangle. The caller keeps them on screen;
// the filler does no clipping and leaves both arrays unchanged.
extern std::array<std::int16_t, 3> CornerX;
extern std::array<std::int16_t, 3> CornerY;

// Brightens (x, y) of `frame` for x from min(x1, x2) + 1 to max(x1, x2): a
// pixel below 235 gains 20, one of 235 or more becomes 255. Nothing is drawn
// when x1 = x2.
void AddSpan(std::uint8_t* frame, std::int16_t x1, std::int16_t x2, std::int16_t y);

// Fills the triangle CornerX/CornerY into `frame`, one AddSpan per covered
// row; the covered rows are the lowest corner row + 1 down to the highest.
void FillTriangle(std::uint8_t* frame);

}  // namespace qelth::scenes
