// One-pixel lines by an error-term walk on the linear frame offset.
#pragma once

#include <cstdint>

namespace qelth::gfx {

// Draws (x1, y1) to (x2, y2) inclusive into `frame`: max(dx, dy) + 1 pixels,
// the first at (x1, y1). Both endpoints must lie on the screen.
void DrawLine(std::uint8_t* frame, int x1, int y1, int x2, int y2, std::uint8_t colour);

}  // namespace qelth::gfx
