// The particle field: random points in front of the viewer, turned about the
// viewing axis, projected with a perspective divide and flown towards the
// viewer, wrapping back to the far end when they come too near. The title
// and star field scenes each obtain a field, fill it and run their frames.
#pragma once

#include <array>
#include <cstdint>

namespace qelth::scenes {

inline constexpr int PartSlots = 6000;

// The five arrays of 6000 slots (slot i, counted from 1, is index i - 1)
// and the parameters of the per-frame operations, which work on slots
// 1..PartCount in ascending order. About 60 KB: obtain it from the heap.
struct ParticleField {
    std::array<std::int16_t, PartSlots> PartX{};
    std::array<std::int16_t, PartSlots> PartY{};
    std::array<std::int16_t, PartSlots> PartZ{};  // at least 1 whenever a projection runs
    // Last projected screen position; a negative result is kept as its 16-bit
    // two's complement, which the drawing bounds reject.
    std::array<std::uint16_t, PartSlots> ProjX{};
    std::array<std::uint16_t, PartSlots> ProjY{};
    std::uint16_t PartCount = 1;
    std::uint8_t PartAngle = 0;  // index into SinTab / CosTab
    std::uint8_t PartShift = 0;  // left shift before the perspective divide
};

// Fills all 6000 slots, whatever PartCount is: x = Random(640) - 320, then
// y = Random(400) - 200, both drawn again while x < -200 or y = 0; slot i
// starts at depth i.
void CreateParticles(ParticleField& field);

// U = Round(x sin a + y cos a), V = Round(x cos a - y sin a) in extended
// precision; ProjX = (U << PartShift) / z + 160, ProjY = (V << PartShift) / z
// + 100 in 32 bits, division truncating, low 16 bits kept. ProjectRigid
// takes a = PartAngle for every slot.
void ProjectRigid(ParticleField& field);
// As ProjectRigid, with a per-slot angle TwistAngle(z, PartAngle).
void ProjectTwist(ParticleField& field);
// (Round(z * CosTab[partAngle]) >> 2) mod 256 on the 32-bit two's complement
// value: floor(product / 4) mod 256, so -5 gives 254 and 1000 gives 250.
std::uint8_t TwistAngle(std::int16_t z, std::uint8_t partAngle);

// Round(x * sine + y * cosine) with the products and the sum in extended
// precision, for x and y in 16 bits and table values (doubles). RoundedTurn
// computes the sum in double wherever it lies farther than 2^-30 from a
// half: the two sums are then less than 2^-35 apart and round to the same
// integer. Elsewhere, and always in RoundedTurnPlain, in extended precision.
std::int32_t RoundedTurn(std::int32_t x, std::int32_t y, double sine, double cosine);
std::int32_t RoundedTurnPlain(std::int32_t x, std::int32_t y, double sine, double cosine);

// One pixel of 255 at each projection with 3 <= x <= 310, 5 <= y <= 197.
void DrawDots(const ParticleField& field, std::uint8_t* frame);
// A five-pixel plus of 255 at each projection with 4 <= x <= 309,
// 6 <= y <= 196: (X, Y), (X, Y+1), (X+1, Y), (X, Y-1), (X-1, Y).
void DrawPlusMarks(const ParticleField& field, std::uint8_t* frame);
// ProjectRigid and then DrawPlusMarks, in one pass over the slots. `frame`
// must not overlap the field.
void ProjectRigidWithPlusMarks(ParticleField& field, std::uint8_t* frame);

// z = z - 7, and z + PartCount when that falls below the (signed) threshold.
void MoveParticles(ParticleField& field, std::int16_t threshold);

}  // namespace qelth::scenes
