#include "scenes/particles.hpp"

#include <cmath>

#include "core/extended.hpp"
#include "core/random.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"

namespace qelth::scenes {
namespace {

constexpr std::int32_t CentreX = 160;
constexpr std::int32_t CentreY = 100;

// (value << shift) / z + centre in 32-bit two's complement arithmetic, the
// division truncating towards zero; the low 16 bits are the result.
inline std::uint16_t Perspective(std::int32_t value, unsigned shift, std::int32_t z,
                                 std::int32_t centre) {
    const auto shifted = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << shift);
    return static_cast<std::uint16_t>(shifted / z + centre);
}

inline void Project(ParticleField& f, int i, double sine, double cosine) {
    const std::int32_t x = f.PartX[i];
    const std::int32_t y = f.PartY[i];
    const std::int32_t z = f.PartZ[i];
    // x cos - y sin as x cos + (-y) sin: negating is exact in both precisions.
    const std::int32_t u = RoundedTurn(x, y, sine, cosine);
    const std::int32_t v = RoundedTurn(x, -y, cosine, sine);
    f.ProjX[i] = Perspective(u, f.PartShift, z, CentreX);
    f.ProjY[i] = Perspective(v, f.PartShift, z, CentreY);
}

inline void PlusMark(unsigned x, unsigned y, std::uint8_t* frame) {
    if (x >= 4 && x <= 309 && y >= 6 && y <= 196) {
        std::uint8_t* centre = frame + core::RowOfs[y] + x;
        centre[0] = 255;
        centre[core::ScreenWidth] = 255;
        centre[1] = 255;
        centre[-core::ScreenWidth] = 255;
        centre[-1] = 255;
    }
}

}  // namespace

std::int32_t RoundedTurnPlain(std::int32_t x, std::int32_t y, double sine, double cosine) {
    return core::Round(core::Extended(x) * core::Extended(sine) +
                       core::Extended(y) * core::Extended(cosine));
}

std::int32_t RoundedTurn(std::int32_t x, std::int32_t y, double sine, double cosine) {
    // |x|, |y| <= 2^15 and |sine|, |cosine| <= 1: each double product is
    // within 2^-38 of the exact one and the sum within 2^-37 of theirs; the
    // extended sum is within 2^-47 of the exact.
    const double sum = x * sine + y * cosine;
    const double whole = std::floor(sum);
    const double fraction = sum - whole;
    if (std::fabs(fraction - 0.5) > 0x1p-30) {
        return static_cast<std::int32_t>(whole) + (fraction > 0.5 ? 1 : 0);
    }
    return RoundedTurnPlain(x, y, sine, cosine);
}

void CreateParticles(ParticleField& field) {
    for (int i = 0; i < PartSlots; ++i) {
        int x = 0;
        int y = 0;
        do {
            x = core::Random(640) - 320;
            y = core::Random(400) - 200;
        } while (x < -200 || y == 0);
        field.PartX[i] = static_cast<std::int16_t>(x);
        field.PartY[i] = static_cast<std::int16_t>(y);
        field.PartZ[i] = static_cast<std::int16_t>(i + 1);
    }
}

void ProjectRigid(ParticleField& field) {
    const double sine = core::SinTab[field.PartAngle];
    const double cosine = core::CosTab[field.PartAngle];
    for (int i = 0; i < field.PartCount; ++i) Project(field, i, sine, cosine);
}

void ProjectTwist(ParticleField& field) {
    for (int i = 0; i < field.PartCount; ++i) {
        const std::uint8_t angle = TwistAngle(field.PartZ[i], field.PartAngle);
        Project(field, i, core::SinTab[angle], core::CosTab[angle]);
    }
}

std::uint8_t TwistAngle(std::int16_t z, std::uint8_t partAngle) {
    // Arithmetic shift of the 32-bit value: floor(product / 4), then mod 256.
    const std::int32_t product =
        core::Round(z * static_cast<core::Extended>(core::CosTab[partAngle]));
    return static_cast<std::uint8_t>(product >> 2);
}

void DrawDots(const ParticleField& field, std::uint8_t* frame) {
    for (int i = 0; i < field.PartCount; ++i) {
        const unsigned x = field.ProjX[i];
        const unsigned y = field.ProjY[i];
        if (x >= 3 && x <= 310 && y >= 5 && y <= 197) frame[core::RowOfs[y] + x] = 255;
    }
}

void DrawPlusMarks(const ParticleField& field, std::uint8_t* frame) {
    for (int i = 0; i < field.PartCount; ++i) PlusMark(field.ProjX[i], field.ProjY[i], frame);
}

void ProjectRigidWithPlusMarks(ParticleField& field, std::uint8_t* frame) {
    // A slot's projection reads only that slot and every mark is the same
    // 255, so projecting and marking slot by slot gives what the two passes
    // give; the marks' stores then run while the next slot's products and
    // divisions are under way.
    const double sine = core::SinTab[field.PartAngle];
    const double cosine = core::CosTab[field.PartAngle];
    const int count = field.PartCount;
    for (int i = 0; i < count; ++i) {
        Project(field, i, sine, cosine);
        PlusMark(field.ProjX[i], field.ProjY[i], frame);
    }
}

void MoveParticles(ParticleField& field, std::int16_t threshold) {
    // The count in a local (a store to a depth could otherwise change it) and
    // the wrap as a select: the compiler then runs eight slots to an SSE2
    // register, and any target's vector unit likewise.
    const int count = field.PartCount;
    std::int16_t* depth = field.PartZ.data();
    for (int i = 0; i < count; ++i) {
        const auto z = static_cast<std::int16_t>(depth[i] - 7);
        depth[i] = z < threshold ? static_cast<std::int16_t>(z + count) : z;
    }
}

}  // namespace qelth::scenes
