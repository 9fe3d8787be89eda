/*
 * Turns lattice coordinates and a seed into repeatable pseudo-random values and builds smooth
 * textures from them. Hash feeds Hash01, whose values ValueNoise blends between the four corners
 * of a unit cell; Fractal sums layers of ValueNoise, while Cells uses Hash01 to place its points.
 * No function keeps state, so equal arguments give equal results in any call order.
 */
#include "noise.hpp"

#include <cmath>

namespace qelth::paint {

std::uint32_t Hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA6Bu;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE35u;
    h = (h ^ (h >> 12)) * 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

double Hash01(int x, int y, std::uint32_t seed) {
    // Dropping the low 8 bits leaves 24, so the division is exact in a double and peaks at
    // 16777215/16777216, just below 1.
    return static_cast<double>(Hash(x, y, seed) >> 8) / 16777216.0;
}

double Clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

double SmoothStep(double edge0, double edge1, double v) {
    // The edges must differ, since their difference is the divisor. With edge0 above edge1 the
    // curve falls instead of rising.
    const double t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}

double ValueNoise(double x, double y, std::uint32_t seed) {
    // A plain cast would round towards zero; floor sends x = -0.25 to cell -1 with tx = 0.75, so
    // cells keep their size across zero.
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const double tx = x - fx;
    const double ty = y - fy;
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const double top = Mix(Hash01(ix, iy, seed), Hash01(ix + 1, iy, seed), sx);
    const double bottom = Mix(Hash01(ix, iy + 1, seed), Hash01(ix + 1, iy + 1, seed), sx);
    return Mix(top, bottom, sy);
}

double Fractal(double x, double y, int octaves, double gain, std::uint32_t seed) {
    double sum = 0;
    double weight = 1;
    double total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += weight * ValueNoise(x, y, seed + static_cast<std::uint32_t>(i) * 101u);
        total += weight;
        weight *= gain;
        // Double the frequency and turn the lattice a little, so the octaves'
        // grid lines do not line up.
        const double nx = 1.6 * x - 1.2 * y + 17.31;
        // Since 1.6² + 1.2² = 4, lengths grow by exactly 2. Both formulas need the old x and y,
        // hence the temporaries.
        const double ny = 1.2 * x + 1.6 * y - 9.77;
        x = nx;
        y = ny;
    }
    // With gain 0.5 and three octaves the divisor is 1.75. At least one octave is needed, or this
    // is 0/0.
    return sum / total;
}

CellDistances Cells(double x, double y, std::uint32_t seed) {
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    double nearest = 1e9;
    double second = 1e9;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int cx = ix + dx;
            const int cy = iy + dy;
            // The point stays between 0.1 and 0.9 of its cell on both axes, so points of
            // neighbouring cells cannot coincide.
            const double px = cx + 0.1 + 0.8 * Hash01(cx, cy, seed);
            const double py = cy + 0.1 + 0.8 * Hash01(cx, cy, seed + 7u);
            const double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < nearest) {
                second = nearest;
                nearest = d;
            } else if (d < second) {
                second = d;
            }
        }
    }
    return {nearest, second};
}

}  // namespace qelth::paint
