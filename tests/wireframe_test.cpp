// The wireframe scene: the projected object, the star marks, the spiral's
// spring, and the scene's timing rules on the offline machine.
#include "scenes/wireframe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/real48.hpp"
#include "core/shared_tables.hpp"

namespace qelth::testing {
namespace {

using scenes::ScreenPoint;

class WireTables : public ::testing::Test {
  protected:
    core::SharedTables tables_;
};

struct ProjectionCase {
    const char* name;
    std::uint8_t a, b, c;
    std::array<std::pair<int, int>, 12> points;
};

// Worked by hand from the rotation steps and the depth expression.
const ProjectionCase ProjectionCases[] = {
    {"StartAngles",
     0,
     128,
     0,
     {{{101, 82},
       {101, 82},
       {102, 121},
       {102, 121},
       {140, 81},
       {140, 81},
       {141, 120},
       {141, 120},
       {62, 102},
       {180, 100},
       {119, 42},
       {122, 160}}}},
    {"Turned",
     40,
     148,
     60,
     {{{109, 75},
       {94, 95},
       {93, 136},
       {111, 113},
       {146, 75},
       {131, 94},
       {137, 132},
       {156, 110},
       {54, 105},
       {177, 99},
       {117, 58},
       {132, 182}}}},
    {"TurnedFurther",
     200,
     228,
     44,
     {{{202, 149},
       {225, 137},
       {224, 94},
       {204, 101},
       {162, 132},
       {186, 123},
       {189, 84},
       {167, 89},
       {259, 134},
       {145, 95},
       {190, 188},
       {198, 57}}}},
};

class WireProjection : public WireTables, public ::testing::WithParamInterface<ProjectionCase> {};

TEST_P(WireProjection, ProjectsEveryPoint) {
    const ProjectionCase& c = GetParam();
    const std::array<ScreenPoint, 12> s = scenes::ProjectWireObject(c.a, c.b, c.c);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(s[i].x, c.points[i].first) << "point " << i + 1;
        EXPECT_EQ(s[i].y, c.points[i].second) << "point " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, WireProjection, ::testing::ValuesIn(ProjectionCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Along the scene's own angle sequence the object reaches exactly x 54..267
// and y 12..191, so DrawLine never gets an endpoint off the screen.
TEST_F(WireTables, SceneAngleSequenceStaysOnScreen) {
    int minX = 1000, maxX = -1000, minY = 1000, maxY = -1000;
    for (int t = 0; t < 256; ++t) {
        const auto s = scenes::ProjectWireObject(static_cast<std::uint8_t>(2 * t),
                                                 static_cast<std::uint8_t>(128 + t),
                                                 static_cast<std::uint8_t>(3 * t));
        for (const ScreenPoint& p : s) {
            minX = std::min<int>(minX, p.x);
            maxX = std::max<int>(maxX, p.x);
            minY = std::min<int>(minY, p.y);
            maxY = std::max<int>(maxY, p.y);
        }
    }
    EXPECT_EQ(minX, 54);
    EXPECT_EQ(maxX, 267);
    EXPECT_EQ(minY, 12);
    EXPECT_EQ(maxY, 191);
}

TEST_F(WireTables, ObjectIsDrawnInColour255AlongItsEdges) {
    scenes::DrawWireObject(core::WorkScreen, 40, 148, 60);
    const auto s = scenes::ProjectWireObject(40, 148, 60);
    for (const ScreenPoint& p : s) EXPECT_EQ(core::WorkScreen[p.y * 320 + p.x], 255);
    const auto lit = std::count(core::WorkScreen, core::WorkScreen + 64000, 255);
    const auto any = std::count_if(core::WorkScreen, core::WorkScreen + 64001,
                                   [](std::uint8_t b) { return b != 0; });
    EXPECT_EQ(lit, any);
    EXPECT_GT(lit, 300);  // 28 edges of mostly 15..45 pixels
}

struct MarkCase {
    const char* name;
    int sx, sy;
    bool drawn;
};

const MarkCase MarkCases[] = {
    {"LeftLimit", 5, 100, false},          {"RightLimit", 315, 100, false},
    {"TopLimit", 100, 5, false},           {"BottomLimit", 100, 192, false},
    {"NegativeX", -40, 100, false},        {"TopLeftInside", 6, 6, true},
    {"BottomRightInside", 314, 191, true}, {"Centre", 160, 100, true},
};

class StarMarks : public WireTables, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(StarMarks, StampedOnlyWellInsideTheScreen) {
    const MarkCase& c = GetParam();
    const bool drawn = scenes::StampStarMark(core::WorkScreen, static_cast<std::int16_t>(c.sx),
                                             static_cast<std::int16_t>(c.sy), 222);
    EXPECT_EQ(drawn, c.drawn);
    std::set<std::pair<int, int>> lit;
    for (int o = 0; o < 64000; ++o) {
        if (core::WorkScreen[o] == 222) lit.insert({o % 320 - c.sx, o / 320 - c.sy});
    }
    if (!c.drawn) {
        EXPECT_TRUE(lit.empty());
        return;
    }
    // The 3 x 3 block, the compass points at 2 and 3, the axis points at 4.
    std::set<std::pair<int, int>> mark;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) mark.insert({dx, dy});
    for (int r : {2, 3}) {
        for (int dx : {-r, 0, r})
            for (int dy : {-r, 0, r})
                if (dx || dy) mark.insert({dx, dy});
    }
    for (auto [dx, dy] : {std::pair{4, 0}, {-4, 0}, {0, 4}, {0, -4}}) mark.insert({dx, dy});
    EXPECT_EQ(mark.size(), 29u);
    EXPECT_EQ(lit, mark);
}

INSTANTIATE_TEST_SUITE_P(Centres, StarMarks, ::testing::ValuesIn(MarkCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The nearest mark to the corner reaches column 2 and row 2 through its
// axis points at distance 4; its diagonals end at distance 3.
TEST_F(WireTables, MarkAtSixSixReachesColumnTwoAndRowTwo) {
    ASSERT_TRUE(scenes::StampStarMark(core::WorkScreen, 6, 6, 253));
    EXPECT_EQ(core::WorkScreen[6 * 320 + 2], 253);
    EXPECT_EQ(core::WorkScreen[2 * 320 + 6], 253);
    EXPECT_EQ(core::WorkScreen[3 * 320 + 3], 253);
    EXPECT_EQ(core::WorkScreen[2 * 320 + 2], 0);
    for (int o = 0; o < 2 * 320; ++o) ASSERT_EQ(core::WorkScreen[o], 0);
}

// The spiral's 50 marks: colours 253 down to 204, each a radian further on.
TEST_F(WireTables, SpiralMarksUseColours253To204) {
    scenes::Spiral spiral;
    spiral.angle = 1.0;
    spiral.radius = 100.0;
    scenes::DrawSpiral(core::WorkScreen, spiral);
    std::set<int> colours(core::WorkScreen, core::WorkScreen + 64000);
    colours.erase(0);
    EXPECT_EQ(*colours.begin(), 204);
    EXPECT_EQ(*colours.rbegin(), 253);
    // Mark 1 sits at radius 99 and angle 0: centre (259, 100), with
    // no later mark near it, so its centre keeps colour 253.
    EXPECT_EQ(core::WorkScreen[100 * 320 + 259], 253);
}

struct AngleCase {
    const char* name;
    long double before;
    bool wraps;
};

// Only an exact 360.0 starts the angle again; passing over it does not.
const AngleCase AngleCases[] = {
    {"LandsOnExactly", 360.0L - 0.03L, true},
    {"StepsOver", 359.99L, false},
    {"FarBelow", 100.0L, false},
};

class SpiralAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P(SpiralAngle, WrapsOnlyOnExactly360) {
    const AngleCase& c = GetParam();
    scenes::Spiral spiral;
    spiral.angle = core::RoundToReal48(c.before);
    const double expected = core::RoundToReal48(static_cast<long double>(spiral.angle) + 0.03L);
    ASSERT_EQ(expected == 360.0, c.wraps) << "case does not test what it says";
    scenes::StepSpiral(spiral);
    EXPECT_EQ(spiral.angle, c.wraps ? 0.0 : expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpiralAngle, ::testing::ValuesIn(AngleCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The spring: from 200 the radius falls, overshoots through the centre and
// then swings between about -93 and 218.
TEST(SpiralSpring, SwingsBetweenAboutMinus93And218) {
    scenes::Spiral spiral;
    double low = 1e9, high = -1e9;
    for (int frame = 0; frame < 20000; ++frame) {
        scenes::StepSpiral(spiral);
        if (frame > 400) {
            low = std::min(low, spiral.radius);
            high = std::max(high, spiral.radius);
        }
    }
    EXPECT_NEAR(low, -93.0, 1.5);
    EXPECT_NEAR(high, 218.0, 1.5);
}

TEST(SpiralSpring, SpeedChangesFollowTheUpdatedRadius) {
    scenes::Spiral spiral;  // 1.0, 200.0, -1.5
    scenes::StepSpiral(spiral);
    EXPECT_EQ(spiral.radius, 198.5);
    EXPECT_EQ(spiral.speed, core::RoundToReal48(-1.5L - 0.075L));
    EXPECT_EQ(spiral.angle, core::RoundToReal48(1.03L));

    spiral.radius = 6.0;
    spiral.speed = -1.0;
    scenes::StepSpiral(spiral);  // 5.0: neither above 100 nor below 5
    EXPECT_EQ(spiral.speed, -1.0);
    scenes::StepSpiral(spiral);  // 4.0: below 5
    EXPECT_EQ(spiral.speed, core::RoundToReal48(-1.0L + 0.09L));
}

}  // namespace
}  // namespace qelth::testing
