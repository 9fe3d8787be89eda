/*
 * Draws a line, both end points included, using integer arithmetic only. Nothing is clipped, so
 * both ends must lie inside the frame.
 */
#include "gfx/line.hpp"

namespace qelth::gfx {

void DrawLine(std::uint8_t* frame, int x1, int y1, int x2, int y2, std::uint8_t colour) {
    int pos = y1 * 320 + x1;
    const int dx = x2 >= x1 ? x2 - x1 : x1 - x2;
    const int xstep = x2 >= x1 ? 1 : -1;
    const int dy = y2 >= y1 ? y2 - y1 : y1 - y2;
    const int ystep = y2 >= y1 ? 320 : -320;

    // Walk the longer axis; the error term decides when to step the other.
    const bool steep = dy > dx;
    const int major = steep ? dy : dx;
    const int minor = steep ? dx : dy;
    const int majorStep = steep ? ystep : xstep;
    const int minorStep = steep ? xstep : ystep;
    // Starting at half spreads the minor steps evenly: dx = 4, dy = 2 starts at 2 and steps y
    // after the second and fourth pixels.
    int err = major / 2;
    for (int i = 0; i <= major; ++i) {
        frame[pos] = colour;
        pos += majorStep;
        err -= minor;
        if (err < 0) {
            pos += minorStep;
            err += major;
        }
    }
}

}  // namespace qelth::gfx
