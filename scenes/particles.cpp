#include "scenes/particles.hpp"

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

inline void Project(ParticleField& f, int i, core::Extended sine, core::Extended cosine) {
    const core::Extended x = f.PartX[i];
    const core::Extended y = f.PartY[i];
    const std::int32_t z = f.PartZ[i];
    const std::int32_t u = core::Round(x * sine + y * cosine);
    const std::int32_t v = core::Round(x * cosine - y * sine);
    f.ProjX[i] = Perspective(u, f.PartShift, z, CentreX);
    f.ProjY[i] = Perspective(v, f.PartShift, z, CentreY);
}

}  // namespace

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
    const core::Extended sine = core::SinTab[field.PartAngle];
    const core::Extended cosine = core::CosTab[field.PartAngle];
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
    for (int i = 0; i < field.PartCount; ++i) {
        const unsigned x = field.ProjX[i];
        const unsigned y = field.ProjY[i];
        if (x >= 4 && x <= 309 && y >= 6 && y <= 196) {
            std::uint8_t* centre = frame + core::RowOfs[y] + x;
            centre[0] = 255;
            centre[core::ScreenWidth] = 255;
            centre[1] = 255;
            centre[-core::ScreenWidth] = 255;
            centre[-1] = 255;
        }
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
