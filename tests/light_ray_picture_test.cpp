// The light-ray picture scene: fade targets, the light's path, the three
// light-ray variants, the cloud and its marks, and the two phases.
#include "scenes/light_ray_picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "assets/pictures.hpp"
#include "core/keyboard.hpp"
#include "core/random.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/pcx.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using scenes::RayVariant;

// Returns a reference, so tests can both plant light-map values and read them. Nothing checks the
// range: x must be 0..319 and y 0..199.
std::uint8_t& Aux(int x, int y) {
    return core::AuxScreen[y * 320 + x];
}
std::uint8_t& Work(int x, int y) {
    return core::WorkScreen[y * 320 + x];
}

TEST(LightRayFadeTargets, SampleEntries) {
    core::SharedTables tables;
    scenes::ComputeLightRayFadeTargets();
    struct Band {
        const char* name;
        const std::uint8_t* table;
        int from, to;  // entries, inclusive
        int value;
    };
    const Band bands[] = {
        {"FadeG", core::FadeG, 0, 8, 0},        {"FadeG", core::FadeG, 9, 23, 1},
        {"FadeG", core::FadeG, 24, 40, 2},      {"FadeG", core::FadeG, 41, 55, 3},
        {"FadeG", core::FadeG, 236, 236, 15},   {"FadeG", core::FadeG, 255, 255, 35},
        {"FadeR", core::FadeR, 0, 101, 0},      {"FadeR", core::FadeR, 102, 102, 1},
        {"FadeR", core::FadeR, 163, 163, 62},   {"FadeR", core::FadeR, 164, 255, 63},
        {"FadeB", core::FadeB, 0, 2, 0},        {"FadeB", core::FadeB, 128, 128, 32},
        {"FadeB", core::FadeB, 253, 255, 63},   {"Fade2R", core::Fade2R, 0, 7, 0},
        {"Fade2R", core::Fade2R, 201, 201, 13}, {"Fade2R", core::Fade2R, 247, 247, 62},
        {"Fade2R", core::Fade2R, 248, 255, 63}, {"Fade2G", core::Fade2G, 255, 255, 63},
        {"Fade2B", core::Fade2B, 0, 3, 0},      {"Fade2B", core::Fade2B, 4, 10, 1},
        {"Fade2B", core::Fade2B, 143, 143, 62}, {"Fade2B", core::Fade2B, 144, 255, 63},
    };
    for (const Band& b : bands) {
        for (int i = b.from; i <= b.to; ++i)
            EXPECT_EQ(b.table[i], b.value) << b.name << "[" << i << "]";
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(core::Fade2G[i], core::FadeB[i]) << i;
        EXPECT_LE(core::FadeG[i], 35) << i;
    }
}

TEST(LightSource, LoopsInsideItsBox) {
    core::SharedTables tables;
    int minX = 999, maxX = 0, minY = 999, maxY = 0;
    for (int a = 0; a < 256; ++a) {
        const scenes::LightSource light = scenes::PlaceLight(static_cast<std::uint8_t>(a));
        minX = std::min(minX, light.x);
        maxX = std::max(maxX, light.x);
        minY = std::min(minY, light.y);
        maxY = std::max(maxY, light.y);
    }
    // The box is the centre (160, 100) plus or minus 75 across and 55 down.
    EXPECT_GE(minX, 85);
    EXPECT_LE(maxX, 235);
    EXPECT_GE(minY, 45);
    EXPECT_LE(maxY, 155);
    // Angle 0: inner indices 0 and 255, so x = 160 + 75 and y = 100 + round(1.36).
    const scenes::LightSource start = scenes::PlaceLight(0);
    EXPECT_EQ(start.x, 235);
    EXPECT_EQ(start.y, 101);
}

// Members are built in declaration order, so the shared tables object exists before RayTables is
// constructed and outlives it.
class LightRays : public ::testing::Test {
  protected:
    core::SharedTables tables;
    const scenes::RayTables rays;
};

TEST_F(LightRays, PictureRaysCarryTheBrightestValueAndDecayByOne) {
    Aux(160, 100) = 100;
    Aux(170, 100) = 150;
    Aux(175, 100) = 140;  // darker than the ray by then: it decays on
    // Along +x the ray starts with the light's own 100, is 91 at x 169, takes 150 from the mark at
    // 170 and is 145 at 175, where the 140 is ignored. It reaches x 319 with 150 - 149 = 1.
    scenes::LightRayPass(rays, RayVariant::LightPicture, 160, 100, 0);
    // Ray 128 runs along +x.
    struct Case {
        int x;
        int value;
    };
    const Case cases[] = {{160, 100}, {161, 99},  {169, 91},  {170, 150},
                          {174, 146}, {175, 145}, {176, 144}, {319, 1}};
    for (const Case& c : cases) EXPECT_EQ(Work(c.x, 100), c.value) << "x " << c.x;
}

TEST_F(LightRays, OffTheWindowPictureRaysSkipButCloudRaysEnd) {
    // From (0, 100), step 0 of every ray lies left of the window (x 1..319).
    Aux(50, 100) = 200;
    // 77 marks a pixel as untouched, which tells it apart from a written 0.
    std::fill_n(core::WorkScreen, 64000, std::uint8_t{77});
    scenes::LightRayPass(rays, RayVariant::Straight, 0, 100, 0);
    EXPECT_TRUE(std::all_of(core::WorkScreen, core::WorkScreen + 64000, [](std::uint8_t p) {
        return p == 77;
    })) << "cloud rays end at their first point off the window";

    // The first pass left each pixel at 77, so no refill is needed. This ray starts at 0, takes
    // 200 at x 50 and is back at 0 by x 250.
    scenes::LightRayPass(rays, RayVariant::LightPicture, 0, 100, 0);
    EXPECT_EQ(Work(0, 100), 77) << "never written outside the window";
    EXPECT_EQ(Work(1, 100), 0);
    EXPECT_EQ(Work(50, 100), 200);
    EXPECT_EQ(Work(60, 100), 190);
    EXPECT_EQ(Work(250, 100), 0);
}

// The pass as plainly written: ray after ray, step after step, writing as
// it goes. The scene's pass must give the same frame from any light place,
// inside the window or outside it, over any light map.
void PlainLightRayPass(const scenes::RayTables& rays, RayVariant variant, int cx, int cy,
                       std::uint8_t lightAngle) {
    // The shifts stay zero for the two variants that do not wobble, so one position formula below
    // serves all three.
    std::array<int, scenes::RaySteps> dx{}, dy{};
    if (variant == RayVariant::Wobbling) {
        const long double sinLight = core::SinTab[lightAngle];
        const long double cosLight = core::CosTab[lightAngle];
        for (int s = 0; s < scenes::RaySteps; ++s) {
            // The shift depends on the step and the light angle but not on the ray, so one table
            // per pass is enough.
            dx[s] = core::Round(30 * sinLight * static_cast<long double>(core::CosTab[s]));
            dy[s] = core::Round(30 * cosLight * static_cast<long double>(core::SinTab[s]));
        }
    }
    const bool picture = variant == RayVariant::LightPicture;
    // This read comes before the window test below, so a picture light must lie on the 320 by 200
    // screen, though it may be off the window, as (0, 100) is.
    const int start = picture ? Aux(cx, cy) : 0;
    for (int r = 1; r <= scenes::RayCount; ++r) {
        int brightness = start;
        for (int s = 0; s < scenes::RaySteps; ++s) {
            const int x = cx + rays.RayX(r)[s] + dx[s];
            const int y = cy + rays.RayY(r)[s] + dy[s];
            if (x < 1 || x > 319 || y < 1 || y > 198) {
                // Skipped steps cost no brightness, because continue comes before the decay, and
                // the ray can still enter the window later. The other variants drop the rest of
                // the ray here.
                if (picture) continue;
                break;
            }
            const int p = Aux(x, y);
            // A map point at least as bright as the ray sets the ray to its own value. A ray of
            // 100 over a point of 100 stays 100; over a point of 50 it becomes 99 for a picture
            // and 98 otherwise.
            brightness = p >= brightness ? p : brightness - (picture ? 1 : 2);
            bool spent = false;
            // Brightness is an int so that a fall below 0 can be seen: 1 less 2 gives -1, where a
            // byte would wrap to 255. Only a wobbling ray ends here; the others go on and may pick
            // up a brighter point later.
            if (brightness < 0) {
                brightness = 0;
                spent = variant == RayVariant::Wobbling;
            }
            // A later ray overwrites an earlier one even with a darker value, so the ray order is
            // part of the result. Writing before the spent test lets a wobbling ray's final 0
            // reach the frame.
            Work(x, y) = static_cast<std::uint8_t>(brightness);
            if (spent) break;
        }
    }
}

TEST_F(LightRays, EveryVariantGivesThePlainPassFrame) {
    struct Case {
        RayVariant variant;
        int cx, cy;
        std::uint8_t angle;
    };
    // A picture ray starts with the light map's value at the light, so the
    // light stays on the frame; it may be off the window (x 1..319, y 1..198).
    const Case cases[] = {
        {RayVariant::LightPicture, 160, 100, 0}, {RayVariant::LightPicture, 97, 143, 0},
        {RayVariant::LightPicture, 0, 100, 0},   {RayVariant::LightPicture, 319, 0, 0},
        {RayVariant::LightPicture, 5, 199, 0},   {RayVariant::Straight, 160, 100, 0},
        {RayVariant::Straight, 300, 20, 0},      {RayVariant::Straight, -40, 250, 0},
        {RayVariant::Wobbling, 160, 100, 0},     {RayVariant::Wobbling, 160, 100, 77},
        {RayVariant::Wobbling, 40, 180, 200},
    };
    // Light maps: sparse bright marks over a dim ground; the letter picture
    // the scene uses; all dark (no ray is ever spent); bright bands with
    // dark gaps, where the rays of a group run out at many different steps.
    enum class Map { Marks, Letters, Dark, Bands };
    const Map maps[] = {Map::Marks, Map::Letters, Map::Dark, Map::Bands};
    for (const Map map : maps) {
        std::uint32_t seed = 5;
        switch (map) {
            case Map::Marks:
                for (int o = 0; o < 64000; ++o) {
                    seed = seed * 1664525u + 1013904223u;
                    const std::uint32_t roll = seed >> 24;
                    core::AuxScreen[o] =
                        static_cast<std::uint8_t>(roll < 4 ? 255 - roll : roll % 20);
                }
                break;
            case Map::Letters:
                gfx::DecodePcx(0, 0, assets::LetterPicture, core::AuxScreen, 0);
                break;
            case Map::Dark:
                std::fill_n(core::AuxScreen, 64000, std::uint8_t{0});
                break;
            case Map::Bands:
                for (int o = 0; o < 64000; ++o) {
                    const int x = o % 320, y = o / 320;
                    // Diagonal stripes, six pixels lit in every 97 along a row: (3, 1) gives 3 + 2
                    // = 5, so it is lit at 203, while (6, 0) is dark.
                    core::AuxScreen[o] =
                        static_cast<std::uint8_t>((x + 2 * y) % 97 < 6 ? 200 + x % 50 : 0);
                }
                break;
        }
        for (const Case& c : cases) {
            std::fill_n(core::WorkScreen, 64000, std::uint8_t{77});
            PlainLightRayPass(rays, c.variant, c.cx, c.cy, c.angle);
            // The reference frame has to be copied out before the refill, since both passes draw
            // into WorkScreen. Starting both from 77 also catches pixels that one pass writes and
            // the other leaves alone.
            const std::vector<std::uint8_t> plain(core::WorkScreen, core::WorkScreen + 64000);
            std::fill_n(core::WorkScreen, 64000, std::uint8_t{77});
            scenes::LightRayPass(rays, c.variant, c.cx, c.cy, c.angle);
            for (int o = 0; o < 64000; ++o) {
                ASSERT_EQ(core::WorkScreen[o], plain[o])
                    << "map " << static_cast<int>(map) << " variant " << static_cast<int>(c.variant)
                    << " from (" << c.cx << ", " << c.cy << ") at (" << o % 320 << ", " << o / 320
                    << ")";
            }
        }
    }
}

TEST_F(LightRays, StraightRaysGoOnAtZeroWhileWobblingRaysEnd) {
    // A single mark at the centre: every ray starts at 255 and loses 2 a step.
    Aux(160, 100) = 255;
    std::fill_n(core::WorkScreen, 64000, std::uint8_t{77});
    scenes::LightRayPass(rays, RayVariant::Straight, 160, 100, 0);
    // Step 127 gives 1 and step 128 would give -1, so 0 is expected from there to step 159, at x
    // 319. A ray that had ended would leave 77 there.
    for (int s = 0; s < 160; ++s) {
        ASSERT_EQ(Work(160 + s, 100), std::max(0, 255 - 2 * s)) << "step " << s;
    }

    // Light angle 127: the sideways shift is 30 * sin(pi) * cos(s), which
    // rounds to 0, and the vertical one -30 * sin(s * pi / 127).
    std::fill_n(core::WorkScreen, 64000, std::uint8_t{77});
    scenes::LightRayPass(rays, RayVariant::Wobbling, 160, 100, 127);
    // Repeats the pass's vertical shift for the ray along +x, with the same long double rounding,
    // so that the expected pixel is exact. At step 0 both shifts are 0, so the ray still starts on
    // the mark with 255.
    auto rayPoint = [](int s) {
        const int dy = core::Round(30 * static_cast<long double>(core::CosTab[127]) *
                                   static_cast<long double>(core::SinTab[s]));
        return std::pair{160 + s, 100 + dy};
    };
    const auto [x127, y127] = rayPoint(127);
    const auto [x128, y128] = rayPoint(128);
    const auto [x129, y129] = rayPoint(129);
    EXPECT_EQ(Work(x127, y127), 1);
    EXPECT_EQ(Work(x128, y128), 0) << "the light ran out: 0 is written";
    EXPECT_EQ(Work(x129, y129), 77) << "and the ray ends";
    const auto [x10, y10] = rayPoint(10);
    EXPECT_EQ(Work(x10, y10), 235);
}

TEST(Cloud, PointsLieOnTheLatticeAndNeverAtTheOrigin) {
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        core::SetRandomSeed(seed);
        const scenes::Cloud cloud = scenes::MakeCloud();
        for (const scenes::CloudPoint& p : cloud) {
            for (int v : {p.x, p.y, p.z}) {
                ASSERT_GE(v, -3);
                ASSERT_LE(v, 2);
            }
            ASSERT_FALSE(p.x == 0 && p.y == 0 && p.z == 0) << "seed " << seed;
        }
    }
}

TEST(Cloud, AnOriginDrawIsDrawnAgainInOrder) {
    // A seed whose first three numbers 0..5 are all 3: point 1 at the origin.
    std::uint32_t seed = 0;
    // Each try reseeds, so it does not matter that a failed && stops drawing early. About one seed
    // in 216 fits.
    for (;; ++seed) {
        core::SetRandomSeed(seed);
        if (core::Random(6) == 3 && core::Random(6) == 3 && core::Random(6) == 3) break;
    }
    core::SetRandomSeed(seed);
    // Skips the rejected origin, so the next three draws are the x, y and z that MakeCloud has to
    // settle on, in that order.
    for (int i = 0; i < 3; ++i) core::Random(6);
    const int x = core::Random(6) - 3;
    const int y = core::Random(6) - 3;
    const int z = core::Random(6) - 3;
    core::SetRandomSeed(seed);
    const scenes::Cloud cloud = scenes::MakeCloud();
    // A second origin would be rejected as well, and the expected values would then belong to no
    // point.
    if (x == 0 && y == 0 && z == 0) GTEST_SKIP() << "two origins in a row";
    EXPECT_EQ(cloud[0].x, x);
    EXPECT_EQ(cloud[0].y, y);
    EXPECT_EQ(cloud[0].z, z);
}

TEST(Cloud, ProjectionStaysOnTheScreen) {
    core::SharedTables tables;
    // Unturned, depth is 0: x = 160 + 10 * z, y = 100 + 10 * y.
    const scenes::CloudMark flat = scenes::ProjectCloudPoint({1, 2, -3}, {});
    EXPECT_EQ(flat.x, 130);
    EXPECT_EQ(flat.y, 120);

    core::SetRandomSeed(11);
    int minX = 999, maxX = 0, minY = 999, maxY = 0;
    for (int t = 0; t < 3000; ++t) {
        const scenes::CloudAngles angles{static_cast<std::uint8_t>(core::Random(256)),
                                         static_cast<std::uint8_t>(core::Random(256)),
                                         static_cast<std::uint8_t>(core::Random(256))};
        for (int x = -3; x <= 2; ++x) {
            for (int y = -3; y <= 2; ++y) {
                for (int z = -3; z <= 2; ++z) {
                    const scenes::CloudMark m = scenes::ProjectCloudPoint(
                        {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                         static_cast<std::int16_t>(z)},
                        angles);
                    minX = std::min<int>(minX, m.x);
                    maxX = std::max<int>(maxX, m.x);
                    minY = std::min<int>(minY, m.y);
                    maxY = std::max<int>(maxY, m.y);
                }
            }
        }
    }
    // The limits are the centre (160, 100) plus or minus 73, inside 320 by 200, so a mark's offset
    // stays within the screen buffer.
    EXPECT_GE(minX, 87);
    EXPECT_LE(maxX, 233);
    EXPECT_GE(minY, 27);
    EXPECT_LE(maxY, 173);
}

TEST(Cloud, MarksAreErasedFromTheSecondFrameOn) {
    core::SharedTables tables;
    scenes::Cloud cloud{};
    for (scenes::CloudPoint& p : cloud) p = {2, 2, 2};  // all at (180, 120) unturned
    cloud[0] = {1, 0, 0};                               // (160, 100)
    cloud[1] = {0, 1, 0};                               // (160, 110)
    struct Case {
        bool placed;
        std::uint8_t atFirstMark;  // point 1's new mark, point 2's old one
        std::uint8_t atOldMark;    // point 1's old mark
    };
    // With placed false nothing is erased, so the 99 survives and point 1's mark shows. With
    // placed true the cloud is handled point by point: point 1 clears (10, 10) and draws at (160,
    // 100), then point 2 clears its old mark there, so that pixel ends at 0. Erasing all the old
    // marks first would leave 255.
    const Case cases[] = {{false, 255, 99}, {true, 0, 0}};
    for (const Case& c : cases) {
        core::ClearScreen(core::AuxScreen);
        Aux(10, 10) = 99;
        scenes::CloudMarks marks;
        // For the points from the third on, the old and new places are equal; each clears its mark
        // before drawing, so (180, 120) still ends at 255.
        marks.at.fill({180, 120});
        marks.at[0] = {10, 10};
        marks.at[1] = {160, 100};
        marks.placed = c.placed;
        scenes::MarkCloud(cloud, {}, marks);
        EXPECT_EQ(Aux(160, 100), c.atFirstMark) << "placed " << c.placed;
        EXPECT_EQ(Aux(10, 10), c.atOldMark) << "placed " << c.placed;
        EXPECT_EQ(Aux(160, 110), 255);
        EXPECT_EQ(Aux(180, 120), 255);
        EXPECT_TRUE(marks.placed);
        EXPECT_EQ(marks.at[1].y, 110);
    }
}

// Follows the scene retrace by retrace: DAC entries 0 and 255, the copies.
class LightRayWatch : public platform::OfflineMachine::Observer {
  public:
    explicit LightRayWatch(OfflineShow& show, std::int64_t escAt = -1)
        : show_(show), escAt_(escAt) {
        show.Machine().AddObserver(*this);
    }
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        // Both entries are needed: in phase 1 entry 0 alone passes through (40, 40, 40) on its way
        // from white to black, while entry 255 keeps its red at 63.
        const bool grey = retrace.dac[0] == platform::DacColor{40, 40, 40} &&
                          retrace.dac[255] == platform::DacColor{40, 40, 40};
        // Set once, at the first grey retrace, and then also used as the phase flag: below 0 is
        // phase 1. The tests below come after it, so the grey retrace itself is the first entry of
        // phase2Red, with 40.
        if (grey && copiesAtGrey < 0) copiesAtGrey = show_.Machine().Copies();
        if (copiesAtGrey < 0 && show_.Machine().Copies() > 1) {
            lastPhase1Dark = retrace.dac[0];
            lastPhase1Bright = retrace.dac[255];
            phase1Dark.push_back(retrace.dac[0].red);
        }
        if (copiesAtGrey >= 0) phase2Red.push_back(retrace.dac[0].red);
        if (retrace.index == escAt_) {
            show_.PressEsc();
            copiesAtEsc = show_.Machine().Copies();
        }
    }
    std::int64_t copiesAtGrey = -1;
    std::int64_t copiesAtEsc = -1;
    platform::DacColor lastPhase1Dark{}, lastPhase1Bright{};
    std::vector<int> phase1Dark, phase2Red;

  private:
    OfflineShow& show_;
    std::int64_t escAt_;
};

TEST(LightRayPictureScene, RunsBothPhasesOnTheMusic) {
    OfflineShow show(16.0, 40, {3, 40});
    LightRayWatch watch(show);
    scenes::LightRayPictureScene();
    // Start wait to position 4 row 0; phase 1 in 4..5; phase 2 in 6..9.
    EXPECT_EQ(music::SceneStart, 6);
    EXPECT_EQ(music::PlayInfo.Position, 10);
    EXPECT_TRUE(std::all_of(core::WorkScreen, core::WorkScreen + 64000,
                            [](std::uint8_t p) { return p == 0; }));
    const auto marks = std::count(core::AuxScreen, core::AuxScreen + 64000, 255);
    // Cloud points can share a pixel, so fewer than 20 marks may remain, but each other pixel has
    // to be 0: no old mark and nothing of the letter picture is left.
    EXPECT_GE(marks, 1);
    EXPECT_LE(marks, 20);
    EXPECT_EQ(std::count(core::AuxScreen, core::AuxScreen + 64000, 0), 64000 - marks);

    // The white fades for 62 frames only: 63 aimed at 0 stops at 1.
    EXPECT_EQ(watch.lastPhase1Dark, (platform::DacColor{1, 1, 1}));
    // Green falls from 63 to its target 35 in 28 steps, well within the 62 fades, while red and
    // blue are at their target already.
    EXPECT_EQ(watch.lastPhase1Bright, (platform::DacColor{63, 35, 63}));
    ASSERT_GT(watch.phase1Dark.size(), 100u);
    EXPECT_EQ(watch.phase1Dark.front(), 62);
    // The values 62 down to 2 take one retrace each, 61 in all; the rest of the phase stays at 1.
    EXPECT_EQ(std::count(watch.phase1Dark.begin(), watch.phase1Dark.end(), 1),
              static_cast<long>(watch.phase1Dark.size()) - 61);

    // Phase 2: the grey fades towards black and flashes at each new pattern
    // (positions 7, 8 and 9): red jumps back to 15 less the frame's step.
    int flashes = 0;
    // Red only falls or holds between flashes, so a rise marks a flash. The jump to 40 at the
    // start of the phase is entry 0, which has no predecessor, so it is not counted.
    for (std::size_t i = 1; i < watch.phase2Red.size(); ++i) {
        if (watch.phase2Red[i] > watch.phase2Red[i - 1]) {
            ++flashes;
            EXPECT_EQ(watch.phase2Red[i], 14);
        }
    }
    EXPECT_EQ(flashes, 3);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(show.Machine().Dac()[i],
                  (platform::DacColor{core::PalR[i], core::PalG[i], core::PalB[i]}));
    }
}

// The start wait lets the scene begin in the current pattern at row 30 and
// no later: from row 31 on it waits for the next pattern.
TEST(LightRayPictureScene, StartsAtRow30OrBelow) {
    struct Case {
        std::uint16_t row;
        std::uint16_t phase2Start;  // phase 1 takes the two positions before
    };
    // Entered at row 30, phase 1 takes positions 3 and 4, phase 2 starts at 5 and the scene ends
    // at 9. At row 31 the wait runs to position 4, so each number is one higher.
    const Case cases[] = {{0, 5}, {30, 5}, {31, 6}, {63, 6}};
    for (const Case& c : cases) {
        OfflineShow show(64.0, 40, {3, c.row});
        scenes::LightRayPictureScene();
        EXPECT_EQ(music::SceneStart, c.phase2Start) << "entered at row " << c.row;
        EXPECT_EQ(music::PlayInfo.Position, c.phase2Start + 4) << "entered at row " << c.row;
    }
}

TEST(LightRayPictureScene, EscInPhaseOneStillPreparesTheCloud) {
    platform::OfflineMachine::Options options;
    // The scene has to pick up this seed by itself; the 1 set below differs from it, so the
    // generator check at the end depends on the scene reseeding.
    options.seed = 4321;
    OfflineShow show(16.0, 40, {4, 0}, options);
    LightRayWatch watch(show, 100);
    core::SetRandomSeed(1);
    scenes::LightRayPictureScene();
    EXPECT_EQ(music::PlayInfo.Position, 4);
    // The frame under way when ESC came is finished; no phase-2 frame follows.
    EXPECT_EQ(show.Machine().Copies(), watch.copiesAtEsc + 1);
    // No retrace saw the grey, yet the DAC holds it at the end: the palette of phase 2 is set
    // after the last observed retrace.
    EXPECT_EQ(watch.copiesAtGrey, -1);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(show.Machine().Dac()[i], (platform::DacColor{40, 40, 40})) << i;
    }
    EXPECT_TRUE(std::all_of(core::WorkScreen, core::WorkScreen + 64000,
                            [](std::uint8_t p) { return p == 0; }));
    EXPECT_TRUE(std::all_of(core::AuxScreen, core::AuxScreen + 64000,
                            [](std::uint8_t p) { return p == 0; }));
    // The generator was seeded from the clock and the cloud drawn from it.
    const std::uint16_t next = core::Random(60000);
    core::SetRandomSeed(4321);
    scenes::MakeCloud();
    EXPECT_EQ(next, core::Random(60000));
    // The scene leaves the key down, so code that runs after it can still see ESC.
    EXPECT_EQ(core::KeyDown[1].load(), 1);
}

}  // namespace
}  // namespace qelth::testing
