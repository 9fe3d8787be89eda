// The ball and triangle scene's geometry, exposed for tests: the ball shade,
// the tube-space triangles, the turn-and-project transform and the ball box.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/extended.hpp"

namespace qelth::scenes {

// Shade of a ball's 21 x 20 box, rows 0..19, columns 0..20: 66 - 7 * d for
// a rounded distance d <= 9 from row 10, column 10, else 0. Column 0 is 0.
using BallShadeTable = std::array<std::array<std::uint8_t, 21>, 20>;
BallShadeTable BuildBallShade();

// The three tube-space corners of one triangle (corner 1 at index 0).
struct TriangleVertices {
    std::array<std::int32_t, 3> X{};
    std::array<std::int32_t, 3> Y{};
    std::array<std::int32_t, 3> Z{};
};

// Sets the tube-space X and Y of triangle b (1..40) on its ring, turned by
// b * twist: radius 50 * sin(b * pi / 40) while the tube is a spindle, and
// 50 * sin((b + fadeFrames) * pi / 40) once the wave runs, which turns
// rings inside out where the sine is negative. Z is left as it is.
void PlaceRing(TriangleVertices& triangle, int b, double twist, bool wave, std::int32_t fadeFrames);

// PlaceRing with the sines and cosines kept once computed, giving the very
// same vertices. They are the costly part of a frame (the library reduces
// every angle beyond pi/4 against pi/2 in many-word arithmetic), and they
// repeat: the twist takes at most 256 values in a scene (its phase is a
// byte), and a ring's size depends only on the whole number b (+ fadeFrames).
class RingPlacer {
  public:
    void Place(TriangleVertices& triangle, int b, double twist, bool wave, std::int32_t fadeFrames);

  private:
    static constexpr int Rings = 40;
    // Beyond these, values are computed and not kept, so memory stays bounded.
    static constexpr std::size_t KeptTwists = 1024;
    static constexpr std::int64_t KeptSizes = 1 << 16;
    struct Turn {
        core::Extended cos;
        core::Extended sin;
    };
    using RingTurns = std::array<Turn, 3 * Rings>;  // ring b corner s at 3 * (b - 1) + s
    const RingTurns* TurnsFor(double twist);
    core::Extended SizeFor(std::int64_t along);

    std::unordered_map<std::uint64_t, RingTurns> turns_;  // by the twist's bits
    std::vector<std::optional<core::Extended>> sizes_;    // by along, once computed
};

// Byte angles of the three turns, taken from FrameCount every frame.
struct TurnAngles {
    std::uint8_t A = 0;
    std::uint8_t B = 0;
    std::uint8_t C = 0;
};

struct ScreenPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// Turns a tube-space point by the three angles and projects it with
// 100 * coordinate / (depth - 150) about (160, 100). No clamping.
ScreenPoint ProjectPoint(const TurnAngles& turn, std::int32_t x, std::int32_t y, std::int32_t z);

// Projects the triangle's corners into CornerX/CornerY, each clamped to
// x 2..318 and y 2..198, so off-screen corners squash the triangle.
void TransformTriangle(const TriangleVertices& triangle, const TurnAngles& turn);

// Adds the shaded box with its top-left corner at `origin` into `frame`,
// only when 1 <= x <= 299 and 1 <= y <= 179. A pixel of 190 or more under
// the box becomes 255, even where the shade is 0; any other gains the shade.
void DrawBall(std::uint8_t* frame, const BallShadeTable& shade, ScreenPoint origin);

// What the tube keeps from frame to frame.
struct BallTriangleState {
    BallShadeTable shade{};
    std::array<TriangleVertices, 41> vertices{};  // triangles 1..40
    // Tube-space centres of balls 1..10: corner 1 of every fourth triangle
    // as it was in the previous frame (the origin before the first).
    std::array<std::int16_t, 11> ballX{};
    std::array<std::int16_t, 11> ballY{};
    std::array<std::int16_t, 11> ballZ{};
    double twist = 0.0;           // twist rate of the rings, radians per triangle
    std::uint8_t twistStep = 0;   // phase of the twist, one step per frame
    std::int32_t fadeFrames = 0;  // frames drawn; drives the wave
    RingPlacer rings;
};

// The state at scene start: the shade built, the fixed depths 3 * b + s set.
void StartBallTriangle(BallTriangleState& state);

// Draws one frame of the tube and its balls into WorkScreen (triangle 1,
// ball 1, ..., triangle 10, ball 10, triangles 11..40) and moves the balls,
// the twist and the frame count on. `wave` selects the travelling wave.
void DrawBallTriangleFrame(BallTriangleState& state, const TurnAngles& turn, bool wave);

}  // namespace qelth::scenes
