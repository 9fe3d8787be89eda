// The ball and triangle scene: a spindle-shaped tube of 40 additive triangles
// turns and twists in a grey palette while ten glowing balls ride on it; after
// two order positions a wave runs along the tube. No blur: the frame is
// cleared after every copy.
#include "scenes/ball_triangle.hpp"

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/extended.hpp"
#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/real48.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "scenes/triangle_filler.hpp"

namespace qelth::scenes {
namespace {

constexpr int Triangles = 40;
constexpr int Balls = 10;
// RingSize gives at most 1, so 50 is the tube's largest radius, reached where the sine peaks.
const core::Extended RingScale = 50.0L;
const core::Extended TwistAmplitude = 0.4L;
// Close to 2*pi/256, so the twist swings through one period in about 256 frames: at step 64 the
// sine is about 1 and the twist about 0.4.
const core::Extended TwistPhaseStep = 0.024543692L;
// Maps the 256 colour numbers to the DAC's 0..63: 255 / 4.047619047 rounds to 63.
const core::Extended GreyDivisor = 4.047619047L;
// The brightest ball shade is 66 and 189 + 66 = 255, so a pixel below this limit can take any
// shade without wrapping round in its byte.
constexpr std::uint8_t SaturateFrom = 190;
constexpr std::uint16_t StartRow = 20;
constexpr int WaveAfter = 2;
constexpr int SceneLength = 4;

// Real variables are stored in the 48-bit format.
double Real(core::Extended value) {
    // A Real48 has fewer significant bits than a double, so the result is held exactly. Where this
    // rounding happens is part of the arithmetic: moving or dropping a call can shift a projected
    // point by a pixel.
    return core::RoundToReal48(value);
}

std::uint16_t PositionsAfter(std::uint16_t start, int positions) {
    return static_cast<std::uint16_t>(start + positions);
}

std::int16_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) {
    if (value < low) value = low;
    if (value > high) value = high;
    return static_cast<std::int16_t>(value);
}

std::uint8_t TurnFromFrameCount(unsigned divisor) {
    // The cast keeps the angle in 0..255, so it wraps by itself: with divisor 4, frame count 1023
    // gives 255 and 1024 gives 0.
    return static_cast<std::uint8_t>(core::FrameCount.load(std::memory_order_relaxed) / divisor);
}

}  // namespace

BallShadeTable BuildBallShade() {
    BallShadeTable shade{};
    for (int r = 0; r < 20; ++r) {
        for (int c = 1; c <= 20; ++c) {
            const core::Extended distance =
                core::Sqrt(static_cast<core::Extended>((10 - r) * (10 - r) + (10 - c) * (10 - c)));
            const std::int32_t d = core::Round(distance);
            // Shades fall by 7 per step from the centre at row 10, column 10: 66 at distance 0, 3
            // at distance 9, nothing beyond. Column 0 is never filled and stays 0.
            shade[r][c] = d <= 9 ? static_cast<std::uint8_t>(66 - 7 * d) : std::uint8_t{0};
        }
    }
    return shade;
}

// Turns the point by A in the x-z plane, by B in x-y and by C in y-z, then projects it around the
// screen centre (160, 100). The divisor ZT - 150 is negative for points nearer than 150 to the
// origin, which mirrors both axes: unturned, (30, 0, 0) gives 3000 / -150 = -20 and lands at x
// 140.
ScreenPoint ProjectPoint(const TurnAngles& turn, std::int32_t x, std::int32_t y, std::int32_t z) {
    const core::Extended sa = core::SinTab[turn.A], ca = core::CosTab[turn.A];
    const core::Extended sb = core::SinTab[turn.B], cb = core::CosTab[turn.B];
    const core::Extended sc = core::SinTab[turn.C], cc = core::CosTab[turn.C];
    const core::Extended X = x, Y = y, Z = z;
    const core::Extended P = Real(X * ca - Z * sa);
    const core::Extended Q = Real(X * sa + Z * ca);
    const core::Extended XT = Real(P * cb + Y * sb);
    const core::Extended R = Real(Y * cb - P * sb);
    const core::Extended ZT = Real(Q * cc - R * sc);
    const core::Extended YT = Real(Q * sc + R * cc);
    return {static_cast<std::int16_t>(core::Round(XT * 100.0L / (ZT - 150.0L)) + 160),
            static_cast<std::int16_t>(core::Round(YT * 100.0L / (ZT - 150.0L)) + 100)};
}

namespace {

// The parts of a ring placement, shared by PlaceRing and RingPlacer so both
// compute every value the same way.
core::Extended RingSize(core::Extended along) {
    // Half a sine over 40 rings makes the spindle: 1 at ring 20, about 0 at ring 40. When the wave
    // pushes `along` past 40 the size turns negative, which puts the corners on the opposite side
    // of the axis.
    return Real(core::Sin(along * core::ExtendedPi / 40.0L));
}

core::Extended CornerAngle(int b, double twist, int s) {
    // In radians: the corners stand at 1, 2 and 3 plus the ring's share of the twist, so they are
    // not spread evenly round the circle.
    return b * static_cast<core::Extended>(twist) + (s + 1);
}

std::int32_t RingCoordinate(core::Extended cosOrSin, core::Extended rho) {
    return core::Round(cosOrSin * rho * RingScale);
}

}  // namespace

// Sets X and Y only; Z keeps what StartBallTriangle gave it.
void PlaceRing(TriangleVertices& triangle, int b, double twist, bool wave,
               std::int32_t fadeFrames) {
    const core::Extended along = wave ? static_cast<core::Extended>(b) + fadeFrames : b;
    const core::Extended rho = RingSize(along);
    for (int s = 0; s < 3; ++s) {
        const core::Extended angle = CornerAngle(b, twist, s);
        triangle.X[s] = RingCoordinate(core::Cos(angle), rho);
        triangle.Y[s] = RingCoordinate(core::Sin(angle), rho);
    }
}

const RingPlacer::RingTurns* RingPlacer::TurnsFor(double twist) {
    std::uint64_t key = 0;
    // The key is the twist's exact bits, so a stored entry is used only for a twist that gives
    // identical angles.
    std::memcpy(&key, &twist, sizeof key);
    if (const auto found = turns_.find(key); found != turns_.end()) return &found->second;
    // A full table drops nothing: new twists get nullptr and Place computes them directly.
    if (turns_.size() >= KeptTwists) return nullptr;
    RingTurns& turns = turns_[key];
    for (int b = 1; b <= Rings; ++b) {
        for (int s = 0; s < 3; ++s) {
            const core::Extended angle = CornerAngle(b, twist, s);
            turns[static_cast<std::size_t>(3 * (b - 1) + s)] = {core::Cos(angle), core::Sin(angle)};
        }
    }
    return &turns;
}

core::Extended RingPlacer::SizeFor(std::int64_t along) {
    // The whole number is exact in Extended, as the sum PlaceRing forms.
    if (along < 0 || along >= KeptSizes) return RingSize(static_cast<core::Extended>(along));
    const auto index = static_cast<std::size_t>(along);
    // Grows only as far as needed; sizes skipped on the way stay unset until they are asked for.
    if (index >= sizes_.size()) sizes_.resize(index + 1);
    std::optional<core::Extended>& size = sizes_[index];
    if (!size) size = RingSize(static_cast<core::Extended>(along));
    return *size;
}

// Gives the same corners as PlaceRing but looks up sines and sizes. Rings outside 1..Rings, and
// twists the table has no room for, go to PlaceRing itself.
void RingPlacer::Place(TriangleVertices& triangle, int b, double twist, bool wave,
                       std::int32_t fadeFrames) {
    const RingTurns* turns = b >= 1 && b <= Rings ? TurnsFor(twist) : nullptr;
    if (turns == nullptr) {
        PlaceRing(triangle, b, twist, wave, fadeFrames);
        return;
    }
    const core::Extended rho = SizeFor(wave ? std::int64_t{b} + fadeFrames : b);
    for (int s = 0; s < 3; ++s) {
        const Turn& turn = (*turns)[static_cast<std::size_t>(3 * (b - 1) + s)];
        triangle.X[s] = RingCoordinate(turn.cos, rho);
        triangle.Y[s] = RingCoordinate(turn.sin, rho);
    }
}

// Leaves the corners in the shared CornerX and CornerY, so it must run just before FillTriangle,
// which is passed only the frame. Clamping moves an outlying corner to the edge, which bends the
// triangle rather than cutting it.
void TransformTriangle(const TriangleVertices& triangle, const TurnAngles& turn) {
    for (int s = 0; s < 3; ++s) {
        const ScreenPoint p = ProjectPoint(turn, triangle.X[s], triangle.Y[s], triangle.Z[s]);
        CornerX[s] = Clamp(p.x, 2, 318);
        CornerY[s] = Clamp(p.y, 2, 198);
    }
}

void DrawBall(std::uint8_t* frame, const BallShadeTable& shade, ScreenPoint origin) {
    // The origin is the ball's top left corner, and a ball that would not fit is left out whole: x
    // 299 + 20 = 319 is the last column.
    if (origin.x < 1 || origin.x > 299 || origin.y < 1 || origin.y > 179) return;
    for (int r = 0; r < 20; ++r) {
        std::uint8_t* row = frame + core::RowOfs[origin.y + r] + origin.x;
        for (int c = 0; c <= 20; ++c) {
            const std::uint8_t p = row[c];
            row[c] =
                p >= SaturateFrom ? std::uint8_t{255} : static_cast<std::uint8_t>(p + shade[r][c]);
        }
    }
}

void StartBallTriangle(BallTriangleState& state) {
    state = {};
    state.shade = BuildBallShade();
    for (int b = 1; b <= Triangles; ++b) {
        // Ring 1 gets 4, 5, 6 and ring 40 gets 121, 122, 123.
        for (int s = 0; s < 3; ++s) state.vertices[b].Z[s] = 3 * b + s + 1;
    }
}

void DrawBallTriangleFrame(BallTriangleState& state, const TurnAngles& turn, bool wave) {
    for (int b = 1; b <= Triangles; ++b) {
        TriangleVertices& t = state.vertices[b];
        state.rings.Place(t, b, state.twist, wave, state.fadeFrames);
        TransformTriangle(t, turn);
        FillTriangle(core::WorkScreen);
        if (b <= Balls) {
            // Ball b goes on right after triangle b, so triangles 11 to 40 are drawn over all the
            // balls. Its place comes from the previous frame's rings, turned by this frame's
            // angles.
            DrawBall(core::WorkScreen, state.shade,
                     ProjectPoint(turn, state.ballX[b], state.ballY[b], state.ballZ[b]));
        }
    }
    // The balls of the next frame sit on corner 1 of every fourth triangle.
    for (int k = 1; k <= Balls; ++k) {
        // Ball 5 rides on triangle 20 and ball 10 on triangle 40.
        state.ballX[k] = static_cast<std::int16_t>(state.vertices[4 * k].X[0]);
        state.ballY[k] = static_cast<std::int16_t>(state.vertices[4 * k].Y[0]);
        state.ballZ[k] = static_cast<std::int16_t>(state.vertices[4 * k].Z[0]);
    }
    state.twist = Real(TwistAmplitude * core::Sin(state.twistStep * TwistPhaseStep));
    ++state.twistStep;
    // Counts from the scene's first frame, not from the wave's, so the wave sets in already
    // shifted by the frames drawn so far.
    ++state.fadeFrames;
}

void BallTriangleScene() {
    using music::PlayInfo;
    using music::SceneStart;

    BallTriangleState state;
    StartBallTriangle(state);
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(core::Round(i / GreyDivisor));
        gfx::SetDacColor(static_cast<std::uint8_t>(i), g, g, g);
    }

    while (PlayInfo.Row > StartRow) music::UpdatePlayInfo();
    // Read after the wait above, so a scene entered late in a pattern counts its length from the
    // position where the row is 20 or less.
    SceneStart = PlayInfo.Position;
    core::FrameCount.store(0, std::memory_order_relaxed);

    while (!core::EscOnKeyboardPort() &&
           PlayInfo.Position < PositionsAfter(SceneStart, SceneLength)) {
        // The loop's end and the wave both depend on this refresh. With a start at position 10,
        // the wave begins at 12 and the scene ends at 14.
        music::UpdatePlayInfo();
        TurnAngles turn;
        turn.C = TurnFromFrameCount(1);
        turn.A = TurnFromFrameCount(4);
        turn.B = TurnFromFrameCount(2);
        const bool wave = PlayInfo.Position >= PositionsAfter(SceneStart, WaveAfter);
        DrawBallTriangleFrame(state, turn, wave);
        gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        core::ClearScreen(core::WorkScreen);
    }
}

}  // namespace qelth::scenes
