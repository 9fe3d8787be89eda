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

// FillTriangle with the edges walked in reals, as written: the reference the
// fast walk (whole numbers of 2^-48, the same positions bit for bit) is
// tested against.
void FillTrianglePlain(std::uint8_t* frame);

// Whether an edge starting at `start` and moving by `step` for `rows` rows
// can be walked in whole numbers of 2^-48 with the very same results: both
// are whole numbers of 2^-48, and every position stays below 2^13. True for
// every triangle with corners on the screen; FillTriangle walks the others in
// reals.
bool FixedWalkIsExact(double start, double step, int rows);

}  // namespace qelth::scenes
