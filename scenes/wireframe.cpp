// Wireframe scene: a turning box with four pyramid spikes, shown and hidden
// every 16 rows, over a swinging spiral of star marks. WorkScreen is never
// cleared, so BlurFade turns everything drawn into glowing trails, and DAC
// entry 0 flashes white on every row that is a multiple of 16.
#include "scenes/wireframe.hpp"

#include <cmath>

#include "core/extended.hpp"
#include "core/keyboard.hpp"
#include "core/real48.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "gfx/line.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "scenes/palette_steps.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {

struct WirePoint {
    std::int16_t x, y, z;
};

// Points 1..12: the 4 x 4 x 4 box spanning z = 2..6, then the apexes in
// front of and behind it and those beyond its y = 2 and y = -2 faces.
constexpr std::array<WirePoint, 12> WirePoints{{
    {-2, 2, 6},
    {2, 2, 6},
    {2, -2, 6},
    {-2, -2, 6},
    {-2, 2, 2},
    {2, 2, 2},
    {2, -2, 2},
    {-2, -2, 2},
    {0, 0, 10},
    {0, 0, -2},
    {0, 6, 4},
    {0, -6, 4},
}};

struct Edge {
    int p, q;  // point numbers 1..12
};

// Drawn in this order: the box, then the pyramids.
constexpr std::array<Edge, 28> WireEdges{{
    {1, 2},  {3, 4},  {5, 6},  {7, 8},  {1, 5},  {2, 6},  {3, 7},  {4, 8},  {2, 3},  {4, 1},
    {6, 7},  {8, 5},  {1, 9},  {2, 9},  {3, 9},  {4, 9},  {5, 10}, {6, 10}, {7, 10}, {8, 10},
    {1, 11}, {2, 11}, {5, 11}, {6, 11}, {3, 12}, {4, 12}, {7, 12}, {8, 12},
}};

struct MarkPixel {
    int dx, dy;
};

// One star mark: the 3 x 3 block, the eight compass directions at
// distances 2 and 3, and the four axis directions at distance 4.
constexpr std::array<MarkPixel, 29> StarMark{{
    {0, 0}, {-1, 0},  {1, 0},  {0, -1},  {0, 1},  {-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {-2, 0},
    {2, 0}, {0, -2},  {0, 2},  {-2, -2}, {2, -2}, {-2, 2},  {2, 2},  {-3, 0}, {3, 0}, {0, -3},
    {0, 3}, {-3, -3}, {3, -3}, {-3, 3},  {3, 3},  {-4, 0},  {4, 0},  {0, -4}, {0, 4},
}};

constexpr int SpiralMarks = 50;
constexpr std::uint16_t LastPosition = 9;
constexpr std::uint16_t LastRow = 62;

core::Extended Sin(std::uint8_t angle) {
    return core::SinTab[angle];
}
core::Extended Cos(std::uint8_t angle) {
    return core::CosTab[angle];
}

}  // namespace

void WirePalette() {
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    for (int k = 1; k <= 255; ++k) {
        core::PalR[k] = static_cast<std::uint8_t>(core::Round(k / core::Extended(4.047619047L)));
        core::PalG[k] = g;
        core::PalB[k] = static_cast<std::uint8_t>(core::Round(k / core::Extended(20)) + b);
        if (k > 160 && g < 63) ++g;
        if (k > 210 && b < 63) ++b;
        gfx::SetDacColor(static_cast<std::uint8_t>(k), core::PalR[k], core::PalG[k], core::PalB[k]);
    }
}

std::array<ScreenPoint, 12> ProjectWireObject(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const core::Extended sa = Sin(a), ca = Cos(a);
    const core::Extended sb = Sin(b), cb = Cos(b);
    const core::Extended sc = Sin(c), cc = Cos(c);
    std::array<ScreenPoint, 12> screen{};
    for (std::size_t i = 0; i < WirePoints.size(); ++i) {
        const core::Extended x = WirePoints[i].x;
        const core::Extended y = WirePoints[i].y;
        const core::Extended z = WirePoints[i].z;
        // Each intermediate is a real variable, so it is held in the 48-bit
        // format between the steps.
        const core::Extended x1 = core::RoundToReal48(x * sa + y * ca);
        const core::Extended y1 = core::RoundToReal48(x * ca - y * sa);
        const core::Extended x2 = core::RoundToReal48(x1 * sb + z * cb);
        const core::Extended z2 = core::RoundToReal48(x1 * cb - z * sb);
        const core::Extended y3 = core::RoundToReal48(y1 * sc + z2 * cc);
        // Not the third rotated coordinate: this mix is the depth that gives
        // the object its lurching perspective.
        const core::Extended d = core::RoundToReal48((y1 * cc + sb - y1) - (z2 * sc - sb * ca));
        const core::Extended divisor = d * 7 + 200;
        screen[i].x = static_cast<std::int16_t>(core::Round(x2 * 1950 / divisor) + 160);
        screen[i].y = static_cast<std::int16_t>(core::Round(y3 * 1950 / divisor) + 100);
    }
    return screen;
}

void DrawWireObject(std::uint8_t* frame, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const std::array<ScreenPoint, 12> s = ProjectWireObject(a, b, c);
    for (const Edge& edge : WireEdges) {
        const ScreenPoint& p = s[edge.p - 1];
        const ScreenPoint& q = s[edge.q - 1];
        gfx::DrawLine(frame, p.x, p.y, q.x, q.y, 255);
    }
}

bool StampStarMark(std::uint8_t* frame, std::int16_t sx, std::int16_t sy, std::uint8_t colour) {
    if (!(sx > 5 && sx < 315 && sy > 5 && sy < 192)) return false;
    std::uint8_t* centre = frame + core::RowOfs[sy] + sx;
    for (const MarkPixel& m : StarMark) centre[m.dy * 320 + m.dx] = colour;
    return true;
}

namespace {

// A mark's offset from the centre: Round(r * cos x) and Round(r * sin x),
// with the sine and cosine in extended precision as written.
struct MarkOffset {
    std::int32_t x;
    std::int32_t y;
};

MarkOffset ExtendedMarkOffset(core::Extended r, core::Extended x) {
    return {core::Round(r * core::Cos(x)), core::Round(r * core::Sin(x))};
}

// The same whole numbers from the double-precision sine and cosine where
// they cannot differ. The extended ones cost a long argument reduction each
// (x runs up to about 65); both are within a unit or so in the last place
// of the exact values, so for |r| < 1024 the two products lie within 2^-40
// of each other. Where the double product lies farther than 2^-30 from a
// half, both round to the same whole number; only nearer than that (or
// where x or r is not exact in a double) are the extended ones computed.
MarkOffset FastMarkOffset(core::Extended r, core::Extended x) {
    const auto xd = static_cast<double>(x);
    const auto rd = static_cast<double>(r);
    if (core::Extended(xd) == x && core::Extended(rd) == r && std::fabs(rd) < 1024.0) {
        const double px = rd * std::cos(xd);
        const double py = rd * std::sin(xd);
        if (FarFromHalf(px) && FarFromHalf(py)) {
            return {static_cast<std::int32_t>(std::lround(px)),
                    static_cast<std::int32_t>(std::lround(py))};
        }
    }
    return ExtendedMarkOffset(r, x);
}

template <MarkOffset (*Offset)(core::Extended, core::Extended)>
void DrawSpiralWith(std::uint8_t* frame, const Spiral& spiral) {
    const core::Extended angle = spiral.angle;
    const core::Extended radius = spiral.radius;
    // Each mark one radian further round and one pixel nearer the centre.
    for (int i = 1; i <= SpiralMarks; ++i) {
        const MarkOffset offset = Offset(radius - i, angle - i);
        StampStarMark(frame, static_cast<std::int16_t>(offset.x + 160),
                      static_cast<std::int16_t>(offset.y + 100),
                      static_cast<std::uint8_t>(254 - i));
    }
}

}  // namespace

bool FarFromHalf(double value) {
    return std::fabs(value - std::floor(value) - 0.5) > 0x1p-30;
}

void DrawSpiral(std::uint8_t* frame, const Spiral& spiral) {
    DrawSpiralWith<FastMarkOffset>(frame, spiral);
}

void DrawSpiralPlain(std::uint8_t* frame, const Spiral& spiral) {
    DrawSpiralWith<ExtendedMarkOffset>(frame, spiral);
}

void StepSpiral(Spiral& spiral) {
    spiral.angle = core::RoundToReal48(static_cast<core::Extended>(spiral.angle) + 0.03L);
    spiral.radius = core::RoundToReal48(static_cast<core::Extended>(spiral.radius) + spiral.speed);
    // An exact comparison: the angle climbs in steps of 0.03 and practically
    // never lands on 360.0, so in effect it just keeps growing.
    if (spiral.angle == 360.0) spiral.angle = 0.0;
    if (spiral.radius > 100.0) {
        spiral.speed = core::RoundToReal48(static_cast<core::Extended>(spiral.speed) - 0.075L);
    }
    if (spiral.radius < 5.0) {
        spiral.speed = core::RoundToReal48(static_cast<core::Extended>(spiral.speed) + 0.09L);
    }
}

void WireframeScene() {
    using music::PlayInfo;
    std::uint8_t* const work = core::WorkScreen;

    // The visible frame goes black before the new palette arrives, so the
    // previous scene's last picture never shows in these colours.
    core::ClearScreen(work);
    gfx::CopyScreen(work, 0, gfx::WholeFrame);
    WirePalette();
    std::uint8_t angleA = 0;
    std::uint8_t angleB = 128;
    std::uint8_t angleC = 0;
    Spiral spiral{};
    gfx::SetDacColor(0, 0, 0, 0);

    music::UpdatePlayInfo();
    bool visible = false;
    for (;;) {
        if (PlayInfo.Position >= LastPosition && PlayInfo.Row >= LastRow) return;
        angleA = static_cast<std::uint8_t>(angleA + 2);
        angleB = static_cast<std::uint8_t>(angleB + 1);
        angleC = static_cast<std::uint8_t>(angleC + 3);
        if (visible && PlayInfo.Position < LastPosition)
            DrawWireObject(work, angleA, angleB, angleC);
        if (PlayInfo.Position == LastPosition) {
            // The working palette steps towards black during the last
            // position, but the DAC is not told: the next scene rewrites
            // every entry it shows.
            StepPaletteTowardsBlack(0, 254, SendToDac::No);
        }

        const auto prevRow = static_cast<std::uint8_t>(PlayInfo.Row);
        music::UpdatePlayInfo();
        const std::uint16_t row = PlayInfo.Row;
        if (row != prevRow) {
            if (row % 16 == 0) {
                gfx::SetDacColor(0, 63, 63, 63);
                visible = !visible;
            } else if (row % 16 == 1 || row % 16 == 2) {
                gfx::SetDacColor(0, 0, 0, 0);
            }
        }

        DrawSpiral(work, spiral);
        StepSpiral(spiral);

        gfx::BlurFade(work);
        gfx::CopyScreen(work, 0, gfx::WholeFrame);
        if (core::KeyDown[core::EscMakeCode].load(std::memory_order_relaxed) == 1) return;
    }
}

}  // namespace qelth::scenes
