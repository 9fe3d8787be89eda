// The wireframe scene's drawing pieces, open to tests and benchmarks: the
// palette, the projected object and the spiral of star marks.
#pragma once

#include <array>
#include <cstdint>

namespace qelth::scenes {

// Palette entries 1..255 into PalR/PalG/PalB and the DAC: dark reds rising
// through yellow to nearly white. Entry 0 is left alone.
void WirePalette();

struct ScreenPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// The twelve points of the object turned by the byte angles a, b and c and
// projected onto the screen.
std::array<ScreenPoint, 12> ProjectWireObject(std::uint8_t a, std::uint8_t b, std::uint8_t c);

// Projects the object and draws its 28 edges in colour 255 into `frame`.
void DrawWireObject(std::uint8_t* frame, std::uint8_t a, std::uint8_t b, std::uint8_t c);

// The swinging spiral: angle in radians, radius in pixels (negative puts the
// marks on the far side of the centre), and the radius's speed per frame.
struct Spiral {
    double angle = 1.0;
    double radius = 200.0;
    double speed = -1.5;
};

// Stamps one star mark of `colour` centred on (sx, sy) into `frame`, if the
// centre lies within 5 < sx < 315 and 5 < sy < 192; returns whether it did.
bool StampStarMark(std::uint8_t* frame, std::int16_t sx, std::int16_t sy, std::uint8_t colour);

// Stamps the 50 star marks of the spiral into `frame` in colours 253..204,
// skipping marks whose centre lies too near the edge.
void DrawSpiral(std::uint8_t* frame, const Spiral& spiral);
// The same with every mark's sine and cosine in extended precision, as
// written: the reference for DrawSpiral, which takes the double-precision
// ones wherever they give the same whole-number offsets.
void DrawSpiralPlain(std::uint8_t* frame, const Spiral& spiral);
// Whether `value` lies farther than 2^-30 from the nearest half (k + 0.5):
// then any value within 2^-40 of it rounds to the same whole number.
bool FarFromHalf(double value);

// One frame of the spiral's motion: turn, move the radius, then the spring.
void StepSpiral(Spiral& spiral);

}  // namespace qelth::scenes
