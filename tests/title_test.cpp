#include "scenes/title.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "core/frame_clock.hpp"
#include "core/shared_tables.hpp"
#include "gfx/text.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using platform::DacColor;

constexpr int Width = 320;

class TitleTest : public ::testing::Test {
  protected:
    DacColor Dac(int k) { return show.Machine().Dac()[k]; }
    DacColor Target(int k) { return {core::FadeR[k], core::FadeG[k], core::FadeB[k]}; }

    OfflineShow show{50.0};
};

TEST_F(TitleTest, PaletteRampSamples) {
    struct Case {
        int k;
        DacColor target;
    };
    constexpr Case cases[] = {
        {1, {0, 0, 0}},   {8, {0, 0, 2}},    {16, {0, 1, 4}},    {48, {2, 3, 12}},
        {80, {2, 5, 20}}, {128, {4, 8, 32}}, {200, {6, 12, 49}}, {255, {8, 16, 63}},
        {24, {1, 2, 6}},   // 24 / 16 = 1.5 rounds to even 2; 24 / 32 = 0.75 -> 1
        {40, {1, 2, 10}},  // 40 / 16 = 2.5 rounds to even 2
    };
    core::FadeR[0] = 9;
    show.Machine().SetDac(0, {1, 2, 3});
    show.Machine().SetDac(77, {63, 63, 63});
    scenes::TitlePalette();
    for (const Case& c : cases) EXPECT_EQ(Target(c.k), c.target) << "k = " << c.k;
    for (int k = 1; k < 256; ++k) {
        // The blue column is 63 k / 255 rounded for every entry.
        EXPECT_EQ(core::FadeB[k], std::lround(63.0 * k / 255.0)) << "k = " << k;
        EXPECT_EQ(Dac(k), (DacColor{0, 0, 0})) << "k = " << k;
    }
    EXPECT_EQ(core::FadeR[0], 9);
    EXPECT_EQ(Dac(0), (DacColor{1, 2, 3}));
}

TEST_F(TitleTest, SlideRisesFromTheTop) {
    struct Case {
        std::uint32_t level;
        int lowestLit;  // colours from here up show target j - (255 - level)
    };
    constexpr Case cases[] = {{2, 254}, {128, 128}, {254, 2}};
    for (const Case& c : cases) {
        scenes::TitlePalette();
        for (int k = 0; k < 256; ++k) core::PalR[k] = core::PalG[k] = core::PalB[k] = 0;
        scenes::SlideTitlePalette(c.level);
        for (int j = 1; j < 256; ++j) {
            const DacColor expected =
                j >= c.lowestLit ? Target(j - (255 - static_cast<int>(c.level))) : DacColor{};
            ASSERT_EQ(Dac(j), expected) << "level " << c.level << " colour " << j;
            ASSERT_EQ((DacColor{core::PalR[j], core::PalG[j], core::PalB[j]}), expected);
        }
    }
    // Level 2: colours 255 and 254 take targets 2 and 1.
    scenes::SlideTitlePalette(2);
    EXPECT_EQ(Dac(255), Target(2));
    EXPECT_EQ(Dac(254), Target(1));
}

TEST_F(TitleTest, SlideEdgeLevels) {
    scenes::TitlePalette();
    // Level 0 is a single step: colour 255 takes target 0, which is black
    // whatever the shared target arrays hold there.
    core::FadeR[0] = core::FadeG[0] = core::FadeB[0] = 33;
    show.Machine().SetDac(255, {5, 5, 5});
    show.Machine().SetDac(254, {7, 7, 7});
    scenes::SlideTitlePalette(0);
    EXPECT_EQ(Dac(255), (DacColor{0, 0, 0}));
    EXPECT_EQ(Dac(254), (DacColor{7, 7, 7}));

    // Level 256: colour j takes target j + 1 for j = 0..254; colour 255, whose
    // target would lie past the ramp, keeps the value it had.
    scenes::SlideTitlePalette(254);
    const DacColor before = Dac(255);
    EXPECT_EQ(before, Target(254));
    scenes::SlideTitlePalette(256);
    EXPECT_EQ(Dac(255), before);
    EXPECT_EQ(core::PalB[255], before.blue);
    for (int j = 0; j < 255; ++j) ASSERT_EQ(Dac(j), Target(j + 1)) << "colour " << j;
}

class LightRayTest : public ::testing::Test {
  protected:
    int At(int x, int y) const { return core::WorkScreen[y * Width + x]; }

    // Calls visit(offset, step) for every ray step inside the window
    // (0 < x < 310, 0 < y < 199), rays in order, as the pass meets them.
    template <typename Visit>
    void ForEachStepInWindow(Visit visit) const {
        for (int r = 1; r <= scenes::RayCount; ++r) {
            for (int s = 0; s < scenes::RaySteps; ++s) {
                const int x = rays.RayX(r)[s] + 160;
                const int y = rays.RayY(r)[s] + 100;
                if (x > 0 && x < 310 && y > 0 && y < 199) visit(y * Width + x, s);
            }
        }
    }

    core::SharedTables tables;
    scenes::RayTables rays;
    scenes::LightRays light{rays};
};

TEST_F(LightRayTest, BrightnessFallsByTwoAfterTheLastMark) {
    // A mark two steps out along -x (ray 64): 255 there, then 253, 251, ...
    // at each following step, down to 1 and then 0 to the window's edge.
    core::AuxScreen[100 * Width + 158] = 255;
    scenes::LightRays(rays).Cast(core::AuxScreen, core::WorkScreen);
    EXPECT_EQ(At(160, 100), 0);
    EXPECT_EQ(At(159, 100), 0);
    for (int s = 2; s <= 159; ++s) {
        const int expected = std::max(255 - 2 * (s - 2), 0);
        ASSERT_EQ(At(160 - s, 100), expected) << "step " << s;
    }
    EXPECT_EQ(At(160 - 129, 100), 1);
    EXPECT_EQ(At(160 - 130, 100), 0);
}

TEST_F(LightRayTest, BrighterMarkTakesOverDimmerOneIsPassed) {
    // Along +x (ray 128): a mark of 100 at step 10, then a dimmer 50 at step
    // 20 (the carried 80 is brighter), then a brighter 200 at step 40.
    core::AuxScreen[100 * Width + 170] = 100;
    core::AuxScreen[100 * Width + 180] = 50;
    core::AuxScreen[100 * Width + 200] = 200;
    light.Cast(core::AuxScreen, core::WorkScreen);
    EXPECT_EQ(At(170, 100), 100);
    EXPECT_EQ(At(179, 100), 82);
    EXPECT_EQ(At(180, 100), 80);
    EXPECT_EQ(At(199, 100), 42);
    EXPECT_EQ(At(200, 100), 200);
    EXPECT_EQ(At(201, 100), 198);
}

TEST_F(LightRayTest, CentreMarkStartsEveryRayAt255) {
    core::AuxScreen[100 * Width + 160] = 255;
    light.Cast(core::AuxScreen, core::WorkScreen);
    // Each ray in turn, later rays over earlier ones, writes 255 - 2 s at
    // its step s (never below 0).
    std::vector<int> expected(core::FrameBytes, -1);
    ForEachStepInWindow([&](int offset, int s) { expected[offset] = std::max(255 - 2 * s, 0); });
    for (int o = 0; o < static_cast<int>(core::FrameBytes); ++o) {
        if (expected[o] >= 0) {
            ASSERT_EQ(core::WorkScreen[o], expected[o]) << "offset " << o;
        }
    }
    EXPECT_EQ(At(160, 100), 255);
    EXPECT_EQ(At(161, 100), 253);
    EXPECT_EQ(At(160, 101), 253);
}

TEST_F(LightRayTest, PixelsOffTheRaysOrOutsideTheWindowKeepTheirValue) {
    core::ClearScreen(core::WorkScreen, 7);
    core::ClearScreen(core::AuxScreen, 0);
    light.Cast(core::AuxScreen, core::WorkScreen);
    std::vector<bool> onRay(core::FrameBytes, false);
    ForEachStepInWindow([&](int offset, int) { onRay[offset] = true; });
    for (int o = 0; o < static_cast<int>(core::FrameBytes); ++o) {
        ASSERT_EQ(core::WorkScreen[o], onRay[o] ? 0 : 7) << "offset " << o;
    }
    // The window's edges: column 0, column 310 and beyond, rows 0 and 199.
    EXPECT_EQ(At(0, 100), 7);
    EXPECT_EQ(At(310, 100), 7);
    EXPECT_EQ(At(309, 100), 0);
    EXPECT_EQ(At(160, 0), 7);
    EXPECT_EQ(At(160, 199), 7);
    EXPECT_EQ(At(160, 198), 0);
}

TEST(TitleTexts, EachPositionDrawsItsOwnTexts) {
    core::SharedTables tables;
    gfx::SelectFont(6);
    struct Case {
        std::uint16_t position;
        std::vector<std::tuple<int, int, std::string_view>> texts;
    };
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {2, {{88, 82, "VELMORA"}, {88, 102, "DUSTANE"}}},
        {3, {{85, 92, "PRESENTS"}}},
        {4, {{60, 85, "Vor Nal Ket"}, {60, 100, "Zim Qelth?"}}},
        {5, {}},
        {6, {}},
    };
    std::vector<std::uint8_t> expected(core::FrameBytes);
    for (const Case& c : cases) {
        // Inverting over a non-black background shows the XOR.
        core::ClearScreen(core::WorkScreen, 0x5A);
        std::fill(expected.begin(), expected.end(), std::uint8_t{0x5A});
        for (const auto& [x, y, text] : c.texts) gfx::DrawTextXor(expected.data(), x, y, text);
        scenes::DrawTitleTexts(core::WorkScreen, c.position);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), core::WorkScreen))
            << "position " << c.position;
        if (!c.texts.empty()) {
            EXPECT_NE(std::count(expected.begin(), expected.end(), std::uint8_t{0x5A ^ 255}), 0);
        }
    }
}

TEST_F(TitleTest, FramesShowTheTextsOfTheirPosition) {
    // With no particle in use and a black frame, the rays and the blur leave
    // black, and the copied frame is the inverted texts of the position.
    scenes::TitleFrames frames;
    gfx::SelectFont(6);
    frames.Field().PartCount = 0;
    std::vector<std::uint8_t> expected(core::FrameBytes);
    const std::tuple<std::uint16_t, int, int, std::string_view> texts[] = {
        {2, 88, 82, "VELMORA"},
        {2, 88, 102, "DUSTANE"},
        {3, 85, 92, "PRESENTS"},
        {4, 60, 85, "Vor Nal Ket"},
        {4, 60, 100, "Zim Qelth?"}};
    for (std::uint16_t position = 0; position <= 6; ++position) {
        core::ClearScreen(core::WorkScreen);
        frames.Draw({position, 10});
        std::fill(expected.begin(), expected.end(), std::uint8_t{0});
        for (const auto& [p, x, y, text] : texts) {
            if (p == position) gfx::DrawTextXor(expected.data(), x, y, text);
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), show.Machine().VideoMemory()))
            << "position " << position;
    }
}

TEST(TitleScene, FirstFrameRunsAtSongTimeZeroBeforeAnyRead) {
    // The song already stands past the scene's end: the first frame is still
    // drawn, as song time 0, and the first read of the position ends it.
    OfflineShow late(8.0, 40, {5, 62});
    // The working palette is what the slide writes (the title's own palette
    // set-up blacks the DAC but leaves it alone).
    for (int k : {254, 255}) core::PalR[k] = core::PalG[k] = core::PalB[k] = 9;
    scenes::TitleScene();
    EXPECT_EQ(late.Machine().Copies(), 1);
    // One slide step at level 0: colour 255 shows target 0, black, and no
    // other colour is touched.
    EXPECT_EQ((DacColor{core::PalR[255], core::PalG[255], core::PalB[255]}), (DacColor{}));
    EXPECT_EQ(late.Machine().Dac()[255], (DacColor{0, 0, 0}));
    EXPECT_EQ((DacColor{core::PalR[254], core::PalG[254], core::PalB[254]}), (DacColor{9, 9, 9}));
    EXPECT_EQ(music::PlayInfo.Position, 5);
    EXPECT_GE(music::PlayInfo.Row, 62);
}

TEST_F(TitleTest, RunsToRow62OfPosition5AndFadesToBlack) {
    // The fade takes in entry 0 as well, which the title never sets.
    core::PalR[0] = core::PalG[0] = core::PalB[0] = 10;
    show.Machine().SetDac(0, {10, 10, 10});
    scenes::TitleScene();
    EXPECT_EQ(music::PlayInfo.Position, 5);
    EXPECT_GE(music::PlayInfo.Row, 62);
    // Position 5 lasts over a second at 50 rows a second: more than the 63
    // fade-out frames that take the palette to black.
    for (int k = 0; k < 256; ++k) ASSERT_EQ(show.Machine().Dac()[k], (DacColor{})) << k;
    // Paced at one frame per retrace: 382 rows at 50 rows a second.
    const double frames = 382 / 50.0 * 70.086;
    EXPECT_NEAR(static_cast<double>(show.Machine().Copies()), frames, 3.0);
}

TEST(TitleScene, StopsInPosition6WhenNoFrameSawRow62OfPosition5) {
    // Starting inside position 6 below row 62: the loop goes on through
    // position 6 until it sees a row of 62 or more there.
    OfflineShow late(8.0, 40, {6, 40});
    // Entry 0, which the title leaves alone, shows that position 6 does not
    // fade: only position 5 does.
    core::PalR[0] = core::PalG[0] = core::PalB[0] = 10;
    late.Machine().SetDac(0, {10, 10, 10});
    scenes::TitleScene();
    EXPECT_EQ(music::PlayInfo.Position, 6);
    EXPECT_GE(music::PlayInfo.Row, 62);
    EXPECT_EQ(late.Machine().Dac()[0], (DacColor{10, 10, 10}));
}

TEST_F(TitleTest, EscReturnsAfterTheFrameThatSawIt) {
    show.PressEsc();
    scenes::TitleScene();
    EXPECT_EQ(show.Machine().Copies(), 1);
}

TEST_F(TitleTest, FrameProjectsAtTheOldAngleThenMoves) {
    // A frame projects the positions and angle it starts with, and only then
    // moves the particles and takes the next angle.
    scenes::TitleFrames frames;
    gfx::SelectFont(6);
    auto before = std::make_unique<scenes::ParticleField>(frames.Field());
    core::FrameCount.store(77);
    frames.Draw({});
    scenes::ProjectRigid(*before);
    scenes::MoveParticles(*before, 250);
    const scenes::ParticleField& after = frames.Field();
    EXPECT_EQ(after.PartAngle, 77);
    for (int i = 0; i < after.PartCount; ++i) {
        ASSERT_EQ(after.ProjX[i], before->ProjX[i]) << "slot " << i + 1;
        ASSERT_EQ(after.ProjY[i], before->ProjY[i]) << "slot " << i + 1;
        ASSERT_EQ(after.PartZ[i], before->PartZ[i]) << "slot " << i + 1;
    }
}

TEST_F(TitleTest, AngleFollowsTheFrameCounter) {
    scenes::TitleFrames frames;
    gfx::SelectFont(6);
    core::FrameCount.store(300);
    frames.Draw({});
    // 300 = 256 + 44: the low byte, for the next frame's projection.
    EXPECT_EQ(frames.Field().PartAngle, 44);
    EXPECT_EQ(frames.Field().PartCount, 2500);
    EXPECT_EQ(frames.Field().PartShift, 6);
    // The marks went to AuxScreen and were cleared after the copy.
    EXPECT_TRUE(std::all_of(core::AuxScreen, core::AuxScreen + core::FrameBytes,
                            [](std::uint8_t v) { return v == 0; }));
    EXPECT_NE(std::count(core::WorkScreen, core::WorkScreen + core::FrameBytes, std::uint8_t{0}),
              static_cast<std::ptrdiff_t>(core::FrameBytes));
}

}  // namespace
}  // namespace qelth::testing

namespace qelth::testing {
namespace {

// The cast as plainly written: ray after ray, step after step, each write
// made as the ray reaches it; the light map may be the frame itself.
void PlainCast(const scenes::RayTables& rays, const std::uint8_t* light, std::uint8_t* frame) {
    const int centre = light[100 * 320 + 160];
    for (int r = 1; r <= scenes::RayCount; ++r) {
        int brightness = centre;
        for (int s = 0; s < scenes::RaySteps; ++s) {
            const int x = rays.RayX(r)[s] + 160;
            const int y = rays.RayY(r)[s] + 100;
            if (x <= 0 || x >= 310 || y <= 0 || y >= 199) continue;
            const int v = light[y * 320 + x];
            brightness = v >= brightness ? v : std::max(brightness - 2, 0);
            frame[y * 320 + x] = static_cast<std::uint8_t>(brightness);
        }
    }
}

TEST(LightRayCast, GivesThePlainCastFrameOverAnyLightMap) {
    core::SharedTables tables;
    const scenes::RayTables rays;
    scenes::LightRays light{rays};
    std::uint32_t seed = 11;
    for (int round = 0; round < 6; ++round) {
        std::vector<std::uint8_t> map(64000);
        for (std::uint8_t& p : map) {
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t roll = seed >> 24;
            // Sparse plus marks on black, and (odd rounds) a dim ground.
            p = static_cast<std::uint8_t>(roll < 12 ? 255 - roll : round % 2 == 1 ? roll % 9 : 0);
        }
        const bool separate = round < 4;
        for (const bool portable : {false, true}) {
            std::vector<std::uint8_t> plain(64000, 33);
            std::vector<std::uint8_t> cast(64000, 33);
            if (separate) {
                PlainCast(rays, map.data(), plain.data());
                portable ? light.CastPortable(map.data(), cast.data())
                         : light.Cast(map.data(), cast.data());
            } else {
                plain = map;
                cast = map;
                PlainCast(rays, plain.data(), plain.data());
                portable ? light.CastPortable(cast.data(), cast.data())
                         : light.Cast(cast.data(), cast.data());
            }
            for (int o = 0; o < 64000; ++o) {
                ASSERT_EQ(cast[o], plain[o]) << "round " << round << (portable ? " portable" : "")
                                             << " at (" << o % 320 << ", " << o / 320 << ")";
            }
        }
    }
}

// Pixels from the centre along the farther axis: a ray's steps move by 0 or
// 1 of them.
int FromCentre(int x, int y) {
    return std::max(std::abs(x - 160), std::abs(y - 100));
}

TEST(LightRayCast, BothChainFormsGiveThePlainCastAtTheirEdges) {
    // Maps that drive the brightness chain through each of its cases: a
    // value just below the carried one (b - 1, which still loses 2), equal
    // ones, the floor at 0 from 1 and from 2, a bright or a dark centre, and
    // every byte value. One LightRays casts them all in turn, as the scene
    // reuses its scratch from frame to frame.
    core::SharedTables tables;
    const scenes::RayTables rays;
    scenes::LightRays light{rays};
    // The map's value at (x, y) from a random roll.
    struct Case {
        const char* name;
        int (*value)(int x, int y, std::uint32_t roll);
    };
    const Case cases[] = {
        {"every byte", [](int, int, std::uint32_t roll) { return int(roll & 255); }},
        {"all 255", [](int, int, std::uint32_t) { return 255; }},
        {"falling by 1",
         [](int x, int y, std::uint32_t) { return std::max(255 - FromCentre(x, y), 0); }},
        {"falling by 2",
         [](int x, int y, std::uint32_t) { return std::max(255 - 2 * FromCentre(x, y), 0); }},
        {"falling by 3",
         [](int x, int y, std::uint32_t) { return std::max(250 - 3 * FromCentre(x, y), 0); }},
        {"1 and 2 on black",
         [](int, int, std::uint32_t roll) { return roll % 7 == 0 ? int(1 + roll % 2) : 0; }},
        {"dark centre, noise near b - 1",
         [](int x, int y, std::uint32_t roll) {
             if (x == 160 && y == 100) return 0;
             return std::max(200 - FromCentre(x, y) - int(roll % 3), 0);
         }},
        {"bright centre, dim ground",
         [](int x, int y, std::uint32_t roll) {
             return x == 160 && y == 100 ? 255 : int(roll % 5);
         }},
    };
    std::uint32_t seed = 5;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> map(64000);
        for (int o = 0; o < 64000; ++o) {
            seed = seed * 1664525u + 1013904223u;
            map[o] = static_cast<std::uint8_t>(c.value(o % 320, o / 320, seed >> 16));
        }
        std::vector<std::uint8_t> plain(64000, 77);
        PlainCast(rays, map.data(), plain.data());
        for (const bool portable : {false, true}) {
            std::vector<std::uint8_t> cast(64000, 77);
            portable ? light.CastPortable(map.data(), cast.data())
                     : light.Cast(map.data(), cast.data());
            for (int o = 0; o < 64000; ++o) {
                ASSERT_EQ(cast[o], plain[o]) << c.name << (portable ? " portable" : "") << " at ("
                                             << o % 320 << ", " << o / 320 << ")";
            }
        }
    }
}

}  // namespace
}  // namespace qelth::testing
