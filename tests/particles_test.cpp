#include "scenes/particles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "core/random.hpp"
#include "core/shared_tables.hpp"

namespace qelth::testing {
namespace {

using scenes::ParticleField;

class ParticleFieldTest : public ::testing::Test {
  protected:
    // One particle in slot 1 at (x, y, z).
    void Place(int slot, int x, int y, int z) {
        field->PartX[slot - 1] = static_cast<std::int16_t>(x);
        field->PartY[slot - 1] = static_cast<std::int16_t>(y);
        field->PartZ[slot - 1] = static_cast<std::int16_t>(z);
    }

    core::SharedTables tables;
    std::unique_ptr<ParticleField> field = std::make_unique<ParticleField>();
};

// The turn's double-precision sum rounds as the extended one wherever it is
// used: every table angle over a sweep of the 16-bit range and random
// points, and made-up angles whose sums fall on or next to a half (where
// the extended sum decides, ties to even).
TEST(RoundedTurn, RoundsAsTheExtendedSum) {
    core::SharedTables tables;
    std::mt19937 random(31);
    std::uniform_int_distribution<std::int32_t> coordinate(-32768, 32767);
    for (int angle = 0; angle < 256; ++angle) {
        const double sine = core::SinTab[angle], cosine = core::CosTab[angle];
        for (std::int32_t x = -32768; x <= 32767; x += 251) {
            for (const std::int32_t y : {-32768, -321, -1, 0, 1, 77, 199, 32767}) {
                ASSERT_EQ(scenes::RoundedTurn(x, y, sine, cosine),
                          scenes::RoundedTurnPlain(x, y, sine, cosine))
                    << x << ", " << y << " at angle " << angle;
            }
        }
        for (int i = 0; i < 2000; ++i) {
            const std::int32_t x = coordinate(random), y = coordinate(random);
            ASSERT_EQ(scenes::RoundedTurn(x, y, sine, cosine),
                      scenes::RoundedTurnPlain(x, y, sine, cosine))
                << x << ", " << y << " at angle " << angle;
        }
    }
    struct Case {
        std::int32_t x, y;
        double sine, cosine;
        std::int32_t expected;
    };
    const Case cases[] = {
        {1, 0, 0.5, 0.0, 0},            // a tie: to even
        {3, 0, 0.5, 0.0, 2},            // 1.5: to even, up
        {-5, 0, 0.5, 0.0, -2},          // -2.5: to even
        {-3, 0, 1.0 / 6, 0.0, 0},       // -1/2 + 2^-55, which the double product rounds to -1/2
        {-9, 0, 1.0 / 6, 0.0, -1},      // -3/2 + 3 * 2^-55, likewise -3/2
        {1, 0, 0.5 + 0x1p-40, 0.0, 1},  // just above a half
        {1, 0, 0.5 - 0x1p-40, 0.0, 0},  // just below
        {32767, 1, 0x1p-16, 0x1p-16 + 0x1p-45, 1},  // 32767 / 65536 + 1 / 65536: 1/2 + 2^-45
        {32767, 1, 0x1p-16, 0x1p-16 - 0x1p-45, 0},  // 1/2 - 2^-45
        {1, 1, 0.25, 0.25 + 0x1p-52, 1},            // 0.5 + 2^-52: the extended sum keeps it
        {-1, -1, 0.25, 0.25 + 0x1p-52, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scenes::RoundedTurnPlain(c.x, c.y, c.sine, c.cosine), c.expected)
            << c.x << ", " << c.y << ", " << c.sine << ", " << c.cosine;
        EXPECT_EQ(scenes::RoundedTurn(c.x, c.y, c.sine, c.cosine), c.expected)
            << c.x << ", " << c.y << ", " << c.sine << ", " << c.cosine;
    }
}

TEST_F(ParticleFieldTest, RigidProjectionAtAngleZero) {
    struct Case {
        int x, y, z;
        std::uint16_t projX, projY;
    };
    // At angle 0 the screen x comes from y and the screen y from x; the
    // divide truncates towards zero and negative results wrap to 16 bits.
    constexpr Case cases[] = {
        {100, 50, 128, 185, 150},   // the plain example
        {0, -1, 128, 160, 100},     // -64 / 128 truncates to 0, not -1
        {0, -50, 128, 135, 100},    // -3200 / 128 = -25
        {-1, 0, 128, 160, 100},     // likewise on the vertical axis
        {0, -170, 64, 65526, 100},  // -170 + 160 = -10 kept as 65526
        {-200, 0, 1, 160, 52836},   // -12800 + 100 = -12700 kept as 52836
    };
    for (const Case& c : cases) {
        Place(1, c.x, c.y, c.z);
        field->PartCount = 1;
        field->PartAngle = 0;
        field->PartShift = 6;
        scenes::ProjectRigid(*field);
        EXPECT_EQ(field->ProjX[0], c.projX) << c.x << ',' << c.y << ',' << c.z;
        EXPECT_EQ(field->ProjY[0], c.projY) << c.x << ',' << c.y << ',' << c.z;
    }
}

TEST_F(ParticleFieldTest, RigidProjectionTurnsByTheTableAngle) {
    struct Case {
        std::uint8_t angle;
        std::uint16_t projX, projY;
    };
    // x = 100, y = 50, z = 64. Angle 127 is a half turn (cosine -1), so both
    // axes flip; angle 63 is just short of a quarter turn (cosine +0.012368):
    // U = Round(99.992 + 0.618) = 101, V = Round(1.237 - 49.996) = -49.
    constexpr Case cases[] = {{0, 210, 200}, {127, 110, 0}, {63, 261, 51}, {254, 210, 200}};
    for (const Case& c : cases) {
        Place(1, 100, 50, 64);
        field->PartCount = 1;
        field->PartAngle = c.angle;
        field->PartShift = 6;
        scenes::ProjectRigid(*field);
        EXPECT_EQ(field->ProjX[0], c.projX) << "angle " << int{c.angle};
        EXPECT_EQ(field->ProjY[0], c.projY) << "angle " << int{c.angle};
    }
}

TEST_F(ParticleFieldTest, ProjectionTouchesOnlySlotsInUse) {
    Place(1, 100, 50, 128);
    Place(2, 100, 50, 128);
    field->ProjX[1] = 7;
    field->ProjY[1] = 9;
    field->PartCount = 1;
    field->PartShift = 6;
    scenes::ProjectRigid(*field);
    EXPECT_EQ(field->ProjX[0], 185);
    scenes::ProjectTwist(*field);
    EXPECT_EQ(field->ProjX[1], 7);
    EXPECT_EQ(field->ProjY[1], 9);
}

TEST_F(ParticleFieldTest, TwistAngleFromDepth) {
    struct Case {
        int z;
        std::uint8_t partAngle;
        std::uint8_t expected;
    };
    constexpr Case cases[] = {
        {1, 0, 0},       {2, 0, 0},      {3, 0, 0},  // below 4: angle 0
        {4, 0, 1},       {1023, 0, 255},             // floor(z / 4) mod 256
        {1024, 0, 0},    {1025, 0, 0},   {1026, 0, 0}, {1027, 0, 0}, {1000, 0, 250},  // 1000 / 4
        {5, 127, 254},    // cosine -1: -5 >> 2 = -2 -> 254
        {1, 127, 255},    // -1 >> 2 = -1 -> 255
        {1404, 254, 95},  // 351 mod 256
        {100, 63, 0},     // Round(1.2368) = 1 -> 0
        {400, 63, 1},     // Round(4.947) = 5 -> 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scenes::TwistAngle(static_cast<std::int16_t>(c.z), c.partAngle), c.expected)
            << "z " << c.z << " angle " << int{c.partAngle};
    }
}

TEST_F(ParticleFieldTest, TwistProjectsEachSlotAtItsOwnAngle) {
    // Slots at several depths, projected twisted at PartAngle 0, must match
    // a rigid projection at the angle their depth gives.
    constexpr int depths[] = {1, 2, 3, 1024, 1025, 1026, 1027, 4, 250, 1000, 517};
    field->PartShift = 6;
    int slot = 1;
    for (int z : depths) Place(slot++, 140 - 3 * z % 300, 37 + z % 90, z);
    field->PartCount = static_cast<std::uint16_t>(std::size(depths));
    field->PartAngle = 0;
    scenes::ProjectTwist(*field);
    const auto twisted = *field;
    for (int i = 0; i < field->PartCount; ++i) {
        ParticleField one = twisted;
        one.PartX[0] = twisted.PartX[i];
        one.PartY[0] = twisted.PartY[i];
        one.PartZ[0] = twisted.PartZ[i];
        one.PartCount = 1;
        one.PartAngle = scenes::TwistAngle(twisted.PartZ[i], 0);
        scenes::ProjectRigid(one);
        EXPECT_EQ(one.ProjX[0], twisted.ProjX[i]) << "z " << twisted.PartZ[i];
        EXPECT_EQ(one.ProjY[0], twisted.ProjY[i]) << "z " << twisted.PartZ[i];
    }
    // Depths 1..3 and 1024..1027 turn by angle 0: y across, x down.
    for (int i = 0; i < 7; ++i) {
        const int z = twisted.PartZ[i];
        EXPECT_EQ(twisted.ProjX[i], static_cast<std::uint16_t>((twisted.PartY[i] * 64) / z + 160));
        EXPECT_EQ(twisted.ProjY[i], static_cast<std::uint16_t>((twisted.PartX[i] * 64) / z + 100));
    }
}

TEST_F(ParticleFieldTest, MarksRespectTheirBounds) {
    struct Case {
        std::uint16_t x, y;
        bool dot, plus;
    };
    constexpr Case cases[] = {
        {3, 5, true, false},     {310, 197, true, false},    {4, 6, true, true},
        {309, 196, true, true},  {2, 100, false, false},     {311, 100, false, false},
        {100, 4, false, false},  {100, 198, false, false},   {3, 100, true, false},
        {100, 197, true, false}, {65526, 100, false, false}, {100, 65526, false, false},
        {310, 100, true, false}, {100, 196, true, true},     {100, 6, true, true},
        {100, 5, true, false},
    };
    for (const Case& c : cases) {
        field->PartCount = 1;
        field->ProjX[0] = c.x;
        field->ProjY[0] = c.y;
        core::ClearScreen(core::WorkScreen);
        core::ClearScreen(core::AuxScreen);
        scenes::DrawDots(*field, core::WorkScreen);
        scenes::DrawPlusMarks(*field, core::AuxScreen);
        const auto lit = [](const std::uint8_t* frame) {
            return std::count(frame, frame + core::FrameBytes, std::uint8_t{255});
        };
        EXPECT_EQ(lit(core::WorkScreen), c.dot ? 1 : 0) << c.x << ',' << c.y;
        EXPECT_EQ(lit(core::AuxScreen), c.plus ? 5 : 0) << c.x << ',' << c.y;
        if (c.dot) {
            EXPECT_EQ(core::WorkScreen[c.y * 320 + c.x], 255);
        }
        if (c.plus) {
            for (int o : {0, 320, 1, -320, -1})
                EXPECT_EQ(core::AuxScreen[c.y * 320 + c.x + o], 255);
        }
    }
}

TEST_F(ParticleFieldTest, MarksOnlySlotsInUse) {
    field->PartCount = 2;
    for (int i = 0; i < 3; ++i) {
        field->ProjX[i] = static_cast<std::uint16_t>(100 + 10 * i);
        field->ProjY[i] = 100;
    }
    scenes::DrawDots(*field, core::WorkScreen);
    scenes::DrawPlusMarks(*field, core::AuxScreen);
    EXPECT_EQ(core::WorkScreen[100 * 320 + 110], 255);
    EXPECT_EQ(core::WorkScreen[100 * 320 + 120], 0);
    EXPECT_EQ(core::AuxScreen[100 * 320 + 110], 255);
    EXPECT_EQ(core::AuxScreen[100 * 320 + 120], 0);
}

TEST_F(ParticleFieldTest, ProjectingWithMarksGivesTheTwoPassesResult) {
    // Slots that land on each side of every mark bound (angle 0, shift 0 and
    // depth 1 put x at y + 160 and y at x + 100), then slots anywhere, at
    // several angles and shifts: the same projections and the same frame.
    struct Case {
        std::uint8_t angle, shift;
    };
    constexpr Case cases[] = {{0, 0}, {0, 6}, {37, 6}, {127, 3}, {200, 10}};
    std::uint32_t seed = 9;
    for (const Case& c : cases) {
        int slot = 1;
        for (int x : {-95, -94, 0, 96, 97}) {
            for (int y : {-157, -156, 0, 149, 150}) Place(slot++, x, y, 1);
        }
        for (; slot <= 3001; ++slot) {
            seed = seed * 1664525u + 1013904223u;
            const int x = static_cast<int>(seed >> 22) - 512;
            seed = seed * 1664525u + 1013904223u;
            const int y = static_cast<int>(seed >> 22) - 512;
            Place(slot, x, y, 1 + static_cast<int>(seed % 3000));
        }
        field->PartCount = 3001;
        field->PartAngle = c.angle;
        field->PartShift = c.shift;
        ParticleField two = *field;
        core::ClearScreen(core::WorkScreen);
        core::ClearScreen(core::AuxScreen);
        scenes::ProjectRigid(two);
        scenes::DrawPlusMarks(two, core::WorkScreen);
        scenes::ProjectRigidWithPlusMarks(*field, core::AuxScreen);
        EXPECT_TRUE(field->ProjX == two.ProjX) << "angle " << int{c.angle};
        EXPECT_TRUE(field->ProjY == two.ProjY) << "angle " << int{c.angle};
        EXPECT_TRUE(
            std::equal(core::AuxScreen, core::AuxScreen + core::FrameBytes, core::WorkScreen))
            << "angle " << int{c.angle};
        EXPECT_GT(std::count(core::AuxScreen, core::AuxScreen + core::FrameBytes, 255), 100);
    }
}

TEST_F(ParticleFieldTest, MoveWrapsBelowTheSignedThreshold) {
    struct Case {
        std::uint16_t count;
        std::int16_t threshold;
        int z, expected;
    };
    constexpr Case cases[] =
        {
            {1400, 5, 8, 1401},    {2500, 250, 256, 2749}, {1400, 5, 12, 5},
            {1400, 5, 1404, 1397}, {2500, 250, 257, 250},  {1400, 5, 11, 1404},
            {2500, 250, 1, 2494},  // a depth below the threshold still only wraps once
        };
    for (const Case& c : cases) {
        field->PartCount = c.count;
        field->PartZ[0] = static_cast<std::int16_t>(c.z);
        field->PartZ[c.count] = 77;  // first slot not in use
        scenes::MoveParticles(*field, c.threshold);
        EXPECT_EQ(field->PartZ[0], c.expected) << c.z << " threshold " << c.threshold;
        EXPECT_EQ(field->PartZ[c.count], 77);
    }
}

TEST_F(ParticleFieldTest, MoveMatchesTheStepWrittenOutForAnyCountAndDepth) {
    // Counts around the vector width and the whole field, thresholds at the
    // ends of the 16-bit range, depths anywhere in it (where z - 7 and
    // z + count wrap), each slot against the step done one at a time.
    struct Case {
        std::uint16_t count;
        std::int16_t threshold;
    };
    constexpr Case cases[] = {{1, 5},    {7, 250},    {8, -32768}, {9, 32767},
                              {1400, 5}, {2500, 250}, {5999, 0},   {6000, -1}};
    std::uint32_t seed = 3;
    for (const Case& c : cases) {
        for (int i = 0; i < scenes::PartSlots; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int pick = static_cast<int>(seed >> 16) % 8;
            // The extremes, values either side of the threshold, and any.
            const int extreme[] = {-32768,          -32762,          32767,
                                   c.threshold + 6, c.threshold + 7, c.threshold + 8};
            field->PartZ[i] = static_cast<std::int16_t>(
                pick < 6 ? extreme[pick] : static_cast<int>(seed >> 16) - 32768);
        }
        const auto before = field->PartZ;
        field->PartCount = c.count;
        scenes::MoveParticles(*field, c.threshold);
        for (int i = 0; i < scenes::PartSlots; ++i) {
            int z = static_cast<std::int16_t>(before[i] - 7);
            if (z < c.threshold) z = static_cast<std::int16_t>(z + c.count);
            const int expected = i < c.count ? z : before[i];
            ASSERT_EQ(field->PartZ[i], expected)
                << "count " << c.count << " threshold " << c.threshold << " slot " << i + 1;
        }
    }
}

TEST_F(ParticleFieldTest, DepthsCycleWithinTheirRange) {
    struct Case {
        std::uint16_t count;
        std::int16_t threshold;
        int low, high;
    };
    constexpr Case cases[] = {{1400, 5, 5, 1404}, {2500, 250, 250, 2749}};
    for (const Case& c : cases) {
        scenes::CreateParticles(*field);
        field->PartCount = c.count;
        for (int frame = 0; frame < 600; ++frame) {
            scenes::MoveParticles(*field, c.threshold);
            const auto [lo, hi] =
                std::minmax_element(field->PartZ.begin(), field->PartZ.begin() + c.count);
            ASSERT_GE(*lo, c.low) << "frame " << frame;
            ASSERT_LE(*hi, c.high) << "frame " << frame;
        }
    }
}

TEST_F(ParticleFieldTest, CreateFillsEverySlotWithinRange) {
    core::SetRandomSeed(12345);
    field->PartCount = 1;  // all 6000 slots are filled whatever the count
    scenes::CreateParticles(*field);
    for (int i = 0; i < scenes::PartSlots; ++i) {
        ASSERT_EQ(field->PartZ[i], i + 1);
        ASSERT_GE(field->PartX[i], -200);
        ASSERT_LE(field->PartX[i], 319);
        ASSERT_GE(field->PartY[i], -200);
        ASSERT_LE(field->PartY[i], 199);
        ASSERT_NE(field->PartY[i], 0);
    }
    // 6000 draws reach both ends of each range.
    const auto [xlo, xhi] = std::minmax_element(field->PartX.begin(), field->PartX.end());
    const auto [ylo, yhi] = std::minmax_element(field->PartY.begin(), field->PartY.end());
    EXPECT_EQ(*xlo, -200);
    EXPECT_EQ(*xhi, 319);
    EXPECT_EQ(*ylo, -200);
    EXPECT_EQ(*yhi, 199);
}

TEST_F(ParticleFieldTest, CreateDrawsXThenYAndRedrawsBoth) {
    // The same seed must give the pairs the generator gives when x is drawn
    // before y and a rejected pair is drawn again whole.
    core::SetRandomSeed(777);
    scenes::CreateParticles(*field);
    core::SetRandomSeed(777);
    int rejected = 0;
    for (int i = 0; i < scenes::PartSlots; ++i) {
        int x = 0, y = 0;
        for (;;) {
            x = core::Random(640) - 320;
            y = core::Random(400) - 200;
            if (x >= -200 && y != 0) break;
            ++rejected;
        }
        ASSERT_EQ(field->PartX[i], x) << "slot " << i + 1;
        ASSERT_EQ(field->PartY[i], y) << "slot " << i + 1;
    }
    EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace qelth::testing
