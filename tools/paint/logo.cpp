// The logo: "VELMORA DUSTANE" in green stone letters on a plane tilted away
// from the viewer, raised from it so their lower sides show, on a dark
// blue-violet ground, with a lens flare in the upper right.
//
// Palette: 4..158 are the stone greens from dark to pale. The ground's ramp
// from near-black violet through lavender to the flare's white has 56 steps:
// the dark ones, which fill wide flat areas, at 232..254, and the bright
// ones around the flare, where the colour changes every pixel or two, at
// 159..191, below the run marker range, so that single pixels pack into one
// byte.
#include <algorithm>
#include <array>
#include <cmath>

#include "noise.hpp"
#include "picture.hpp"
#include "shapes.hpp"

namespace qelth::paint {

namespace {

constexpr int StoneFirst = 4;
constexpr int StoneLevels = 155;  // 4..158
constexpr int GroundLevels = 56;
constexpr int GroundDarkLevels = 23;  // at 232..254
constexpr int GroundDarkFirst = 255 - GroundDarkLevels;
constexpr int GroundBrightFirst = 192 - (GroundLevels - GroundDarkLevels);  // 159

int GroundIndex(int level) {
    return level < GroundDarkLevels ? GroundDarkFirst + level
                                    : GroundBrightFirst + level - GroundDarkLevels;
}

constexpr double Half = 0.115;  // half stroke width of the stone letters

// The letters as bold block capitals in a cell `width` wide.
Glyph StoneGlyph(char c) {
    const double h = Half;
    Glyph g;
    const auto bar = [&](double x0, double y0, double x1, double y1, Box keep = {}) {
        g.strokes.push_back(Bar({x0, y0}, {x1, y1}, h, keep));
    };
    double w = 0.74;
    switch (c) {
        case 'V': {
            // Each bar runs from a top corner to the bottom centre, drawn
            // longer so that the cell's band cuts both ends square.
            const double dx = w / 2 - h * 0.9;
            bar(h * 0.9 - 0.3 * dx, 1.3, w / 2 + 0.1 * dx, -0.1, {0, -1, w, 2});
            bar(w - h * 0.9 + 0.3 * dx, 1.3, w / 2 - 0.1 * dx, -0.1, {0, -1, w, 2});
            break;
        }
        case 'E':
            bar(h, 0, h, 1);
            bar(0, 1 - h, w, 1 - h);
            bar(0, 0.52, w * 0.82, 0.52);
            bar(0, h, w, h);
            break;
        case 'L':
            bar(h, 0, h, 1);
            bar(0, h, w * 0.95, h);
            break;
        case 'M':
            w = 0.92;
            bar(h, 0, h, 1);
            bar(w - h, 0, w - h, 1);
            bar(h * 0.6, 1.08, w / 2, 0.3, {0, -1, w / 2 + h * 0.3, 2});
            bar(w - h * 0.6, 1.08, w / 2, 0.3, {w / 2 - h * 0.3, -1, w, 2});
            break;
        case 'O':
            g.strokes.push_back(Ring({w / 2, 0.5}, {w / 2 - h, 0.5 - h}, 0.24, h));
            break;
        case 'R':
            bar(h, 0, h, 1);
            g.strokes.push_back(Ring({w / 2, 0.74}, {w / 2 - h, 0.26}, 0.2, h, {h, 0.4, w, 2}));
            bar(w * 0.42, 0.56, w - h * 0.6, -0.1);
            break;
        case 'A':
            bar(-0.05, -0.12, w / 2, 1.12, {0, -1, w, 2});
            bar(w + 0.05, -0.12, w / 2, 1.12, {0, -1, w, 2});
            g.strokes.push_back(Bar({w * 0.2, 0.34}, {w * 0.8, 0.34}, h * 0.85));
            break;
        case 'D':
            bar(h, 0, h, 1);
            bar(0, 1 - h, w * 0.5, 1 - h);
            bar(0, h, w * 0.5, h);
            g.strokes.push_back(
                Ring({w / 2, 0.5}, {w / 2 - h, 0.5 - h}, 0.33, h, {w * 0.3, -1, w, 2}));
            break;
        case 'U':
            bar(h, 0.4, h, 1);
            bar(w - h, 0.4, w - h, 1);
            g.strokes.push_back(Ring({w / 2, 0.5}, {w / 2 - h, 0.5 - h}, 0.3, h, {-1, -1, 2, 0.5}));
            break;
        case 'S': {
            // Two stacked rings, each opened on one side: the upper one
            // loses its lower right quarter, the lower one its upper left.
            const Vec half{w / 2 - h, 0.25 - h / 2};
            const double upper = 0.75 - h / 2;
            const double lower = 0.25 + h / 2;
            g.strokes.push_back(Ring({w / 2, upper}, half, 0.17, h, {-1, upper, 2, 2}));
            g.strokes.push_back(Ring({w / 2, upper}, half, 0.17, h, {-1, 0.3, w / 2, upper}));
            g.strokes.push_back(Ring({w / 2, lower}, half, 0.17, h, {-1, -1, 2, lower}));
            g.strokes.push_back(Ring({w / 2, lower}, half, 0.17, h, {w / 2, lower, 2, 0.7}));
            break;
        }
        case 'T':
            bar(0, 1 - h, w, 1 - h);
            bar(w / 2, 0, w / 2, 1);
            break;
        case 'N':
            bar(h, 0, h, 1);
            bar(w - h, 0, w - h, 1);
            bar(h * 0.6, 1.1, w - h * 0.6, -0.1, {0, -1, w, 2});
            break;
        default:
            break;
    }
    g.width = w;
    return g;
}

// Maps screen points to points of the text plane: the inverse of the
// projective map that takes the text block's corners to a chosen quadrangle.
class PlaneMap {
  public:
    // Plane points src[i] go to screen points dst[i].
    PlaneMap(const std::array<Vec, 4>& src, const std::array<Vec, 4>& dst) {
        // Solve for h (8 unknowns, h33 = 1) by Gaussian elimination.
        double m[8][9] = {};
        for (int i = 0; i < 4; ++i) {
            const double x = src[i].x, y = src[i].y, u = dst[i].x, v = dst[i].y;
            const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
            const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
            std::copy(r0, r0 + 9, m[2 * i]);
            std::copy(r1, r1 + 9, m[2 * i + 1]);
        }
        for (int col = 0; col < 8; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 8; ++r) {
                if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
            }
            std::swap(m[col], m[pivot]);
            for (int r = 0; r < 8; ++r) {
                if (r == col) continue;
                const double f = m[r][col] / m[col][col];
                for (int k = col; k < 9; ++k) m[r][k] -= f * m[col][k];
            }
        }
        double h[9];
        for (int i = 0; i < 8; ++i) h[i] = m[i][8] / m[i][i];
        h[8] = 1;
        // Inverse by the adjugate (the scale does not matter).
        inv_[0] = h[4] * h[8] - h[5] * h[7];
        inv_[1] = h[2] * h[7] - h[1] * h[8];
        inv_[2] = h[1] * h[5] - h[2] * h[4];
        inv_[3] = h[5] * h[6] - h[3] * h[8];
        inv_[4] = h[0] * h[8] - h[2] * h[6];
        inv_[5] = h[2] * h[3] - h[0] * h[5];
        inv_[6] = h[3] * h[7] - h[4] * h[6];
        inv_[7] = h[1] * h[6] - h[0] * h[7];
        inv_[8] = h[0] * h[4] - h[1] * h[3];
    }

    Vec ToPlane(double sx, double sy) const {
        const double w = inv_[6] * sx + inv_[7] * sy + inv_[8];
        return {(inv_[0] * sx + inv_[1] * sy + inv_[2]) / w,
                (inv_[3] * sx + inv_[4] * sy + inv_[5]) / w};
    }

  private:
    double inv_[9];
};

// 1 / (1 + d2 / scale), cut to 0 where it falls below `cut`, so that the
// flare's light ends somewhere and the ground around it stays flat.
double Falloff(double d2, double scale, double cut) {
    const double f = 1 / (1 + d2 / scale);
    return f > cut ? (f - cut) / (1 - cut) : 0;
}

struct Flare {
    Vec source{254, 36};
    // Light added at a screen point: core, glow, streaks, halo and ghosts.
    double At(double x, double y) const {
        const double dx = x - source.x;
        const double dy = y - source.y;
        const double r2 = dx * dx + dy * dy;
        const double r = std::sqrt(r2);
        double light = 1.1 * Falloff(r2, 60.0, 0.02);
        const double glow = Clamp01(1 - r / 55);
        light += 0.35 * glow * glow;
        // A long horizontal streak, a shorter vertical one, faint diagonals.
        light += 0.75 * Falloff(dy * dy, 1.4, 0.02) * Falloff(dx * dx, 5200.0, 0.05);
        light += 0.45 * Falloff(dx * dx, 1.2, 0.03) * Falloff(dy * dy, 1400.0, 0.05);
        const double d1 = (dx + dy) * 0.70710678;
        const double d2 = (dx - dy) * 0.70710678;
        light += 0.22 * Falloff(d1 * d1, 1.0, 0.05) * Falloff(d2 * d2, 700.0, 0.1);
        light += 0.22 * Falloff(d2 * d2, 1.0, 0.05) * Falloff(d1 * d1, 700.0, 0.1);
        // A thin halo ring around the source.
        light += 0.10 * Falloff((r - 46) * (r - 46), 4.0, 0.08);
        // Ghosts along the line from the source through the centre: discs
        // with a brighter rim.
        struct Ghost {
            double t, radius, strength;
        };
        static constexpr Ghost ghosts[] = {
            {0.55, 7, 0.16}, {0.8, 3.5, 0.22}, {1.25, 16, 0.09}, {1.6, 9, 0.13}, {2.05, 26, 0.07},
        };
        for (const Ghost& g : ghosts) {
            const double gx = source.x + g.t * (160 - source.x);
            const double gy = source.y + g.t * (100 - source.y);
            const double gr = std::sqrt((x - gx) * (x - gx) + (y - gy) * (y - gy));
            const double disc = 1 - SmoothStep(g.radius - 1.5, g.radius + 1.0, gr);
            const double rim = disc * SmoothStep(g.radius * 0.6, g.radius, gr);
            light += g.strength * (0.7 * disc + 0.5 * rim);
        }
        return light;
    }
};

// A colour ramp: keys at rising t, linear in between, the last key beyond.
struct ColourKey {
    double t, r, g, b;
};

template <std::size_t N>
Rgb Ramp(const ColourKey (&keys)[N], double t) {
    for (std::size_t i = 1; i < N; ++i) {
        if (t <= keys[i].t) {
            const ColourKey& a = keys[i - 1];
            const ColourKey& b = keys[i];
            const double f = (t - a.t) / (b.t - a.t);
            return DacRgb(Mix(a.r, b.r, f), Mix(a.g, b.g, f), Mix(a.b, b.b, f));
        }
    }
    return DacRgb(keys[N - 1].r, keys[N - 1].g, keys[N - 1].b);
}

Rgb StoneColour(double t) {
    // Dark moss, through green, to a pale yellow-green highlight.
    static constexpr ColourKey keys[] = {
        {0.00, 0.02, 0.05, 0.03}, {0.30, 0.07, 0.24, 0.08}, {0.60, 0.22, 0.52, 0.18},
        {0.85, 0.55, 0.80, 0.38}, {1.00, 0.93, 0.99, 0.80},
    };
    return Ramp(keys, t);
}

Rgb GroundColour(double t) {
    // Near-black violet, dark blue-violet, lavender, white.
    static constexpr ColourKey keys[] = {
        {0.00, 0.02, 0.01, 0.05}, {0.30, 0.12, 0.07, 0.30}, {0.55, 0.34, 0.26, 0.62},
        {0.80, 0.72, 0.68, 0.92}, {1.00, 1.00, 1.00, 1.00},
    };
    return Ramp(keys, t);
}

int Step(int levels, double t) {
    return static_cast<int>(std::floor(Clamp01(t) * (levels - 1) + 0.5));
}

std::uint8_t StoneIndex(double t) {
    return static_cast<std::uint8_t>(StoneFirst + Step(StoneLevels, t));
}

// Stone brightness at plane point p (before lighting): mottled grain with
// darker cracks between irregular cells.
double Stone(Vec p) {
    const double mottle = Fractal(p.x * 9, p.y * 9, 4, 0.55, 11);
    const double grain =
        Hash01(static_cast<int>(std::floor(p.x * 90)), static_cast<int>(std::floor(p.y * 90)), 12);
    const CellDistances cells = Cells(p.x * 3.2, p.y * 3.2, 13);
    const double crack = SmoothStep(0.015, 0.09, cells.second - cells.nearest);
    const double pits = SmoothStep(0.72, 0.82, Fractal(p.x * 22, p.y * 22, 2, 0.5, 14));
    double b = 0.30 + 0.55 * mottle + 0.12 * (grain - 0.5);
    b *= 0.55 + 0.45 * crack;
    b *= 1 - 0.35 * pits;
    return b;
}

}  // namespace

Picture PaintLogo() {
    Text text;
    const double gap = 0.13;
    double lineWidth[2] = {0, 0};
    const char* lines[2] = {"VELMORA", "DUSTANE"};
    for (int l = 0; l < 2; ++l) {
        for (const char* c = lines[l]; *c != 0; ++c) {
            lineWidth[l] += StoneGlyph(*c).width + (c[1] != 0 ? gap : 0);
        }
    }
    const double blockWidth = std::max(lineWidth[0], lineWidth[1]);
    for (int l = 0; l < 2; ++l) {
        double x = (blockWidth - lineWidth[l]) / 2;
        const double y = l == 0 ? 1.22 : 0.0;
        for (const char* c = lines[l]; *c != 0; ++c) {
            const Glyph g = StoneGlyph(*c);
            Append(text, g, {x, y});
            x += g.width + gap;
        }
    }
    const double blockHeight = 2.22;

    // The block's corners on screen: the top line farther away and smaller.
    const PlaneMap map(
        {Vec{0, 0}, Vec{blockWidth, 0}, Vec{blockWidth, blockHeight}, Vec{0, blockHeight}},
        {Vec{16, 172}, Vec{304, 164}, Vec{266, 50}, Vec{52, 56}});
    const Flare flare;

    Picture picture;
    for (int i = 0; i < StoneLevels; ++i) {
        picture.palette[StoneFirst + i] = StoneColour(static_cast<double>(i) / (StoneLevels - 1));
    }
    for (int i = 0; i < GroundLevels; ++i) {
        picture.palette[static_cast<std::size_t>(GroundIndex(i))] =
            GroundColour(static_cast<double>(i) / (GroundLevels - 1));
    }
    picture.palette[255] = DacRgb(1, 1, 1);

    // Light comes from the upper right (plane coordinates, z towards the eye).
    const double lx = 0.48, ly = 0.55, lz = 0.68;
    const double bevel = 0.075;  // width of the chamfer along every edge
    const double depth = 0.14;   // how far the lower sides show
    const double eps = 0.004;

    for (int sy = 0; sy < Height; ++sy) {
        for (int sx = 0; sx < Width; ++sx) {
            const Vec p = map.ToPlane(sx + 0.5, sy + 0.5);
            const double light = flare.At(sx + 0.5, sy + 0.5);
            const double d = text.Distance(p);
            if (d < 0) {
                // Front face: stone, chamfered near the edges.
                double shade = 1;
                const double inside = -d;
                if (inside < bevel) {
                    const double gx =
                        (text.Distance({p.x + eps, p.y}) - text.Distance({p.x - eps, p.y})) /
                        (2 * eps);
                    const double gy =
                        (text.Distance({p.x, p.y + eps}) - text.Distance({p.x, p.y - eps})) /
                        (2 * eps);
                    // The chamfer rises inwards: its normal leans outwards.
                    const double slope = 0.9;
                    double nx = gx * slope, ny = gy * slope, nz = 1;
                    const double n = std::sqrt(nx * nx + ny * ny + nz * nz);
                    nx /= n;
                    ny /= n;
                    nz /= n;
                    const double lit = std::max(0.0, nx * lx + ny * ly + nz * lz);
                    shade = (0.25 + 0.95 * lit) / (0.25 + 0.95 * lz);
                    // A dark seam at the very edge.
                    shade *= 0.55 + 0.45 * SmoothStep(0.0, 0.018, inside);
                }
                const double t = Stone(p) * shade * 0.92 + 0.55 * light;
                picture.At(sx, sy) = StoneIndex(t);
                continue;
            }
            // The lower side of a raised letter: the face lies just above.
            double side = -1;
            for (int k = 1; k <= 7; ++k) {
                const double lift = depth * k / 7;
                if (text.Distance({p.x, p.y + lift}) < 0) {
                    side = lift / depth;
                    break;
                }
            }
            if (side >= 0) {
                const double t = 0.26 * (1.02 - 1.0 * side) + 0.35 * light;
                picture.At(sx, sy) = StoneIndex(t);
                continue;
            }
            // Ground: a dark blue-violet that deepens towards the bottom,
            // the letters' shadow falling down and to the left, and the
            // flare's light.
            double ground = 0.27 - 0.13 * sy / 200.0;
            const double t = ground + 0.75 * light;
            picture.At(sx, sy) = static_cast<std::uint8_t>(GroundIndex(Step(GroundLevels, t)));
        }
    }
    return picture;
}

PcxHeaderStyle LogoHeaderStyle(const Picture& logo) {
    // The 16-colour field holds the first ground colours, which are dark:
    // small values.
    PcxHeaderStyle style;
    for (int i = 0; i < 16; ++i) {
        const Rgb& c = logo.palette[static_cast<std::size_t>(GroundIndex(i))];
        style.egaPalette[static_cast<std::size_t>(i * 3)] = c.red;
        style.egaPalette[static_cast<std::size_t>(i * 3 + 1)] = c.green;
        style.egaPalette[static_cast<std::size_t>(i * 3 + 2)] = c.blue;
    }
    style.paletteType = 0;
    style.screenWidth = 0;
    style.screenHeight = 0;
    return style;
}

}  // namespace qelth::paint
