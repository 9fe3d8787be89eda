// The program's icon: the logo's upper right corner (the lens flare over the
// last letters), a square of it resampled to the icon's size.
#include <algorithm>
#include <cmath>
#include <vector>

#include "picture.hpp"

namespace qelth::paint {

namespace {

constexpr int CropLeft = 214;
constexpr int CropTop = 0;
constexpr int CropSide = 96;
constexpr int Subsamples = 4;  // per output pixel and axis

// A component as the DAC shows it: the 6-bit value widened back to 8 bits.
double Widened(std::uint8_t value) {
    const int six = value >> 2;
    return six * 4 + six / 16;
}

struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
};

Colour PixelColour(const Picture& picture, int x, int y) {
    x = std::clamp(x, 0, Width - 1);
    y = std::clamp(y, 0, Height - 1);
    const Rgb& c = picture.palette[picture.pixels[static_cast<std::size_t>(y * Width + x)]];
    return {Widened(c.red), Widened(c.green), Widened(c.blue)};
}

// Bilinear between the four pixels around (x, y), pixel centres at .5.
Colour Sample(const Picture& picture, double x, double y) {
    const double fx = x - 0.5;
    const double fy = y - 0.5;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0;
    const double ty = fy - y0;
    Colour out;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const double weight = (dx ? tx : 1 - tx) * (dy ? ty : 1 - ty);
            const Colour c = PixelColour(picture, x0 + dx, y0 + dy);
            out.red += weight * c.red;
            out.green += weight * c.green;
            out.blue += weight * c.blue;
        }
    }
    return out;
}

std::uint8_t Byte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

// Each icon pixel averages a grid of bilinear samples over its footprint in
// the crop: smooth when enlarging, no aliasing when shrinking.
std::vector<std::uint8_t> PaintIcon(const Picture& logo, int size) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
    const double scale = static_cast<double>(CropSide) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Colour sum;
            for (int sy = 0; sy < Subsamples; ++sy) {
                for (int sx = 0; sx < Subsamples; ++sx) {
                    const double u = CropLeft + (x + (sx + 0.5) / Subsamples) * scale;
                    const double v = CropTop + (y + (sy + 0.5) / Subsamples) * scale;
                    const Colour c = Sample(logo, u, v);
                    sum.red += c.red;
                    sum.green += c.green;
                    sum.blue += c.blue;
                }
            }
            constexpr double n = Subsamples * Subsamples;
            const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 3;
            rgb[at] = Byte(sum.red / n);
            rgb[at + 1] = Byte(sum.green / n);
            rgb[at + 2] = Byte(sum.blue / n);
        }
    }
    return rgb;
}

}  // namespace qelth::paint
