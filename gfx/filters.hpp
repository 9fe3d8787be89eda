// The two whole-frame smoothing filters. Both work in place on a 320 x 200
// frame; their in-place order is part of the look.
#pragma once

#include <cstdint>

namespace qelth::gfx {

// Each inner pixel (x 1..318, y 1..198, rows top to bottom) becomes the
// average of its four neighbours minus 1 (not below 0). Upper and left
// neighbours already hold their new values, so the glow leans to the lower
// right. Rows 0 and 199 and columns 0 and 319 are read but never written.
void BlurFade(std::uint8_t* frame);
// The same in plain scalar code: what BlurFade runs where the vector
// instructions it uses are missing (tests hold the two together).
void BlurFadeScalar(std::uint8_t* frame);
// The vector forms BlurFade picks from: sixteen-bit lanes in SSE2 (any
// x86-64) and in AVX2 where the processor has it. Each returns false and
// leaves the frame alone where the build or the processor lacks them.
bool BlurFadeSse2(std::uint8_t* frame);
bool BlurFadeAvx2(std::uint8_t* frame);

// Each pixel of rows 0..198 becomes the average of itself and the pixels at
// linear offsets +319, +320 and +321, so content rises and spreads. Row 199
// is never written. Reads one byte past the frame, which must hold 0.
void SmearUp(std::uint8_t* frame);

}  // namespace qelth::gfx
