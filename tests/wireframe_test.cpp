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
#include "gfx/filters.hpp"
#include "gfx/line.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "tests/offline_show.hpp"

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

void PrintTo(const ProjectionCase& p, std::ostream* os) {
    *os << "angles " << int{p.a} << ' ' << int{p.b} << ' ' << int{p.c};
}

// Worked out apart from the code, from the rotation steps and the depth
// expression in double precision.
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

// The 28 edges as listed, each drawn from its first point to its second:
// a line's pixel set depends on its direction, so 4-1 and 8-5 must not
// become 1-4 and 5-8.
TEST_F(WireTables, EdgesRunInTheirListedDirections) {
    constexpr int Edges[28][2] = {
        {1, 2},  {3, 4},  {5, 6},  {7, 8},  {1, 5},  {2, 6},  {3, 7},  {4, 8},  {2, 3},  {4, 1},
        {6, 7},  {8, 5},  {1, 9},  {2, 9},  {3, 9},  {4, 9},  {5, 10}, {6, 10}, {7, 10}, {8, 10},
        {1, 11}, {2, 11}, {5, 11}, {6, 11}, {3, 12}, {4, 12}, {7, 12}, {8, 12},
    };
    for (int t = 0; t < 256; t += 5) {
        const auto a = static_cast<std::uint8_t>(2 * t);
        const auto b = static_cast<std::uint8_t>(128 + t);
        const auto c = static_cast<std::uint8_t>(3 * t);
        const auto s = scenes::ProjectWireObject(a, b, c);
        std::vector<std::uint8_t> want(64001, 0);
        for (const auto& e : Edges) {
            const ScreenPoint& p = s[static_cast<std::size_t>(e[0] - 1)];
            const ScreenPoint& q = s[static_cast<std::size_t>(e[1] - 1)];
            gfx::DrawLine(want.data(), p.x, p.y, q.x, q.y, 255);
        }
        std::fill(core::WorkScreen, core::WorkScreen + 64001, 0);
        scenes::DrawWireObject(core::WorkScreen, a, b, c);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), core::WorkScreen)) << "t " << t;
    }
}

struct MarkCase {
    const char* name;
    int sx, sy;
    bool drawn;
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << "centre (" << c.sx << ", " << c.sy << (c.drawn ? "), drawn" : "), not drawn");
}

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

// DrawSpiral takes the double-precision sine and cosine wherever the
// rounded offsets cannot differ; the extended ones as written are the
// reference. The spiral's states of a long run of the scene (angle up to
// about 300, the radius swinging through the centre), states far beyond it,
// and ones whose offsets are exact halves (there the extended path decides).
TEST_F(WireTables, TheDoubleSineSpiralGivesThePlainSpiralFrame) {
    std::vector<scenes::Spiral> spirals;
    scenes::Spiral spiral;
    for (int frame = 0; frame < 10000; ++frame) {
        spirals.push_back(spiral);
        scenes::StepSpiral(spiral);
    }
    spirals.push_back({5.0, 15.5, 0.0});    // mark 5: x 0, offset 10.5, a tie
    spirals.push_back({7.0, 7.5, 0.0});     // mark 7: offset 0.5
    spirals.push_back({1e6, 100.0, 0.0});   // x beyond the scene's
    spirals.push_back({3.0, 5000.0, 0.0});  // r too large for the double path
    spirals.push_back({1e-7, 40.0, 0.0});   // x not exact in a double
    for (const scenes::Spiral& s : spirals) {
        std::vector<std::uint8_t> plain(64000, 0);
        scenes::DrawSpiralPlain(plain.data(), s);
        std::vector<std::uint8_t> fast(64000, 0);
        scenes::DrawSpiral(fast.data(), s);
        ASSERT_TRUE(fast == plain) << "angle " << s.angle << " radius " << s.radius;
    }
}

// Nearer than 2^-30 to a half, the double product cannot decide.
TEST(SpiralMarks, OnlyValuesFarFromAHalfAreDecidedInDoubles) {
    const struct {
        double value;
        bool far;
    } cases[] = {
        {10.5, false},
        {10.5 + 0x1p-31, false},
        {10.5 - 0x1p-31, false},
        {10.5 + 0x1p-29, true},
        {-3.5, false},
        {-3.5 + 0x1p-29, true},
        {0.0, true},
        {0.49, true},
        {-0.5 - 0x1p-32, false},
        {200.25, true},
        {1023.5, false},
    };
    for (const auto& c : cases) EXPECT_EQ(scenes::FarFromHalf(c.value), c.far) << c.value;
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

void PrintTo(const AngleCase& c, std::ostream* os) {
    *os << "from " << static_cast<double>(c.before) << (c.wraps ? ", wraps" : ", goes on");
}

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

// Watches the scene frame by frame. Each frame's copy waits for a retrace,
// and at that retrace WorkScreen holds the frame about to be shown. The
// watcher rebuilds the frame from the previous one both ways, spiral only
// and object plus spiral, and records which one the scene drew, with the
// play position the scene had read by then and DAC entry 0.
class WireframeWatcher : public platform::OfflineMachine::Observer {
  public:
    struct Frame {
        bool object;                   // the object was drawn into this frame
        music::PlayInfoRecord before;  // what the scene had read when it drew
        music::PlayInfoRecord after;   // its read within this frame
        platform::DacColor background;
    };

    explicit WireframeWatcher(OfflineShow& show) : show_(show) {
        show.Machine().AddObserver(*this);
    }

    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        const std::int64_t copies = show_.Machine().Copies();
        if (copies == 0 || copies == lastCopies_) return;  // no frame waiting to be shown
        lastCopies_ = copies;
        const std::uint8_t* work = core::WorkScreen;
        if (copies == 1) {
            // Frame 1 follows the clearing copy; the last frame is all 0.
            std::fill(previous_.begin(), previous_.end(), 0);
            before_ = music::PlayInfo;  // not known for frame 1; checked by the caller
        }
        angleA_ = static_cast<std::uint8_t>(angleA_ + 2);
        angleB_ = static_cast<std::uint8_t>(angleB_ + 1);
        angleC_ = static_cast<std::uint8_t>(angleC_ + 3);

        spiralOnly_ = previous_;
        scenes::DrawSpiral(spiralOnly_.data(), spiral_);
        gfx::BlurFade(spiralOnly_.data());
        withObject_ = previous_;
        scenes::DrawWireObject(withObject_.data(), angleA_, angleB_, angleC_);
        scenes::DrawSpiral(withObject_.data(), spiral_);
        gfx::BlurFade(withObject_.data());
        scenes::StepSpiral(spiral_);

        const bool plain = std::equal(spiralOnly_.begin(), spiralOnly_.begin() + 64000, work);
        const bool object = std::equal(withObject_.begin(), withObject_.begin() + 64000, work);
        if (!plain && !object) mismatches_++;
        frames_.push_back({object && !plain, before_, music::PlayInfo, retrace.dac[0]});
        before_ = music::PlayInfo;
        std::copy(work, work + 64001, previous_.begin());
    }

    const std::vector<Frame>& Frames() const { return frames_; }
    int Mismatches() const { return mismatches_; }

  private:
    OfflineShow& show_;
    std::int64_t lastCopies_ = 0;
    std::uint8_t angleA_ = 0, angleB_ = 128, angleC_ = 0;
    scenes::Spiral spiral_{};
    music::PlayInfoRecord before_{};
    std::vector<std::uint8_t> previous_ = std::vector<std::uint8_t>(64001, 0);
    std::vector<std::uint8_t> spiralOnly_ = previous_;
    std::vector<std::uint8_t> withObject_ = previous_;
    std::vector<Frame> frames_;
    int mismatches_ = 0;
};

constexpr platform::DacColor White{63, 63, 63};
constexpr platform::DacColor Black{0, 0, 0};

// Entered at row 5: hidden until a frame has seen row 16, shown until one
// has seen row 32, and so on; DAC entry 0 white from a frame that sees a
// multiple of 16 until one sees the next row.
TEST(WireframeScene, ShowsTheObjectEvery16RowsAndFlashesTheBackground) {
    OfflineShow show(32.0, 12, {0, 5});
    WireframeWatcher watcher(show);
    scenes::WireframeScene();

    const auto& frames = watcher.Frames();
    ASSERT_GT(frames.size(), 500u);
    EXPECT_EQ(watcher.Mismatches(), 0) << "a frame was neither spiral nor object plus spiral";
    EXPECT_FALSE(frames[0].object);
    int firstObjectRow = -1;
    for (std::size_t k = 1; k < frames.size(); ++k) {
        const music::PlayInfoRecord seen = frames[k].before;
        const bool shownRows = seen.Position < 9 && (seen.Row / 16) % 2 == 1;
        EXPECT_EQ(frames[k].object, shownRows)
            << "frame " << k << " drawn after reading " << seen.Position << ":" << seen.Row;
        if (frames[k].object && firstObjectRow < 0) firstObjectRow = seen.Row;

        const std::uint16_t row = frames[k].after.Row;
        if (row % 16 == 0) {
            EXPECT_EQ(frames[k].background, White) << "frame " << k;
        }
        if (row % 16 >= 1 && row % 16 <= 2) {
            EXPECT_EQ(frames[k].background, Black) << "frame " << k;
        }
    }
    EXPECT_EQ(firstObjectRow, 16);
    EXPECT_EQ(frames.front().after.Position, 0);
    EXPECT_EQ(frames.front().after.Row, 5);
    EXPECT_EQ(music::PlayInfo.Position, 9);
    EXPECT_EQ(music::PlayInfo.Row, 62);
}

// On a fast song some rows pass between two reads: a multiple of 16 that no
// read sees gives neither a toggle nor a flash.
TEST(WireframeScene, RowsNoReadSeesGiveNoToggle) {
    OfflineShow show(150.0, 12, {0, 5});
    WireframeWatcher watcher(show);
    scenes::WireframeScene();

    const auto& frames = watcher.Frames();
    EXPECT_EQ(watcher.Mismatches(), 0);
    bool visible = false;
    int skipped = 0;
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        const auto& f = frames[k];
        const int from = f.before.Position * 64 + f.before.Row;
        const int to = f.after.Position * 64 + f.after.Row;
        for (int t = from + 1; t < to; ++t) {
            if (t % 16 == 0) ++skipped;
        }
        if (f.after.Row != f.before.Row && f.after.Row % 16 == 0) {
            visible = !visible;
            EXPECT_EQ(f.background, White) << "frame " << k;
        }
        EXPECT_EQ(frames[k + 1].object, visible && f.after.Position < 9) << "frame " << k + 1;
    }
    EXPECT_GT(skipped, 3) << "the song is too slow to skip rows";
}

struct FlashCase {
    const char* name;
    double rowsPerSecond;
    int minHeldWhite;  // frames past row 2 of a block still white: 1 and 2 unseen
};

void PrintTo(const FlashCase& c, std::ostream* os) {
    *os << c.rowsPerSecond << " rows a second";
}

// DAC entry 0 frame by frame, from the reads alone: white from a read that
// sees a change to a multiple of 16, black from one that sees a change to a
// row that is 1 or 2 modulo 16, and unchanged by every other read. On a fast
// song a read can jump from row 0 straight past rows 1 and 2, and the flash
// then lasts until a later block's row 1 or 2 is seen.
class WireframeFlashes : public ::testing::TestWithParam<FlashCase> {};

TEST_P(WireframeFlashes, BackgroundFollowsTheRowsTheReadsSee) {
    const FlashCase& c = GetParam();
    OfflineShow show(c.rowsPerSecond, 12, {0, 5});
    WireframeWatcher watcher(show);
    scenes::WireframeScene();

    platform::DacColor want = Black;
    int heldWhite = 0;
    const auto& frames = watcher.Frames();
    ASSERT_GT(frames.size(), 100u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const std::uint16_t row = frames[k].after.Row;
        if (row != frames[k].before.Row) {
            if (row % 16 == 0) want = White;
            if (row % 16 == 1 || row % 16 == 2) want = Black;
        }
        if (want == White && row % 16 > 2) ++heldWhite;
        ASSERT_EQ(frames[k].background, want)
            << "frame " << k << " read " << frames[k].after.Position << ":" << row;
    }
    EXPECT_GE(heldWhite, c.minHeldWhite) << "the song does not skip what the case says";
}

INSTANTIATE_TEST_SUITE_P(Songs, WireframeFlashes,
                         ::testing::Values(FlashCase{"EveryRowSeen", 32.0, 0},
                                           FlashCase{"FastSongSkipsRows", 230.0, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

// During order position 9 no object is drawn while the flashes go on; the
// working palette steps down to 0 there, unseen by the DAC.
TEST(WireframeScene, LastPositionHasNoObjectAndAHiddenPaletteStep) {
    OfflineShow show(32.0, 12, {8, 40});
    WireframeWatcher watcher(show);
    scenes::WireframeScene();

    int objectFrames = 0, flashes = 0, position9 = 0;
    for (const auto& f : watcher.Frames()) {
        if (f.before.Position == 9) {
            ++position9;
            EXPECT_FALSE(f.object);
            if (f.background == White) ++flashes;
        } else if (f.object) {
            ++objectFrames;
        }
    }
    EXPECT_EQ(watcher.Mismatches(), 0);
    EXPECT_GT(objectFrames, 10);  // 8:48..8:63
    EXPECT_GT(position9, 100);
    EXPECT_GT(flashes, 3);  // 9:0, 9:16, 9:32, 9:48
    for (int e = 0; e <= 254; ++e) {
        ASSERT_EQ(core::PalR[e] + core::PalG[e] + core::PalB[e], 0) << "entry " << e;
    }
    EXPECT_EQ(core::PalR[255], 63);
    EXPECT_EQ(show.Machine().Dac()[253], (platform::DacColor{63, 63, 55}));
}

struct PaletteSample {
    int entry;
    platform::DacColor colour;
};

// Sample entries of the palette as the DAC holds it, and entry 0 black.
const PaletteSample WirePaletteSamples[] = {
    {0, {0, 0, 0}},      {1, {0, 0, 0}},      {100, {25, 0, 5}},   {160, {40, 0, 8}},
    {200, {49, 39, 10}}, {224, {55, 63, 24}}, {253, {63, 63, 55}}, {255, {63, 63, 57}},
};

struct EntryCase {
    platform::PlayPosition at;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << "entered at " << c.at.position << ':' << c.at.row;
}

class WireframeEntry : public ::testing::TestWithParam<EntryCase> {};

// Entered at 9:62 or later it clears both screens, sets the palette and
// returns without a frame.
TEST_P(WireframeEntry, AtTheEndMarkReturnsWithoutAFrame) {
    OfflineShow show(8.0, 12, GetParam().at);
    std::fill(core::WorkScreen, core::WorkScreen + 64000, 77);
    show.Machine().SetDac(0, {12, 34, 56});  // the scene sets entry 0 black itself
    scenes::WireframeScene();
    EXPECT_EQ(show.Machine().Copies(), 1);
    EXPECT_TRUE(
        std::all_of(core::WorkScreen, core::WorkScreen + 64000, [](auto b) { return b == 0; }));
    const std::uint8_t* video = show.Machine().VideoMemory();
    EXPECT_TRUE(std::all_of(video, video + 64000, [](auto b) { return b == 0; }));
    for (const PaletteSample& s : WirePaletteSamples) {
        EXPECT_EQ(show.Machine().Dac()[s.entry], s.colour) << "entry " << s.entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, WireframeEntry,
                         ::testing::Values(EntryCase{{9, 62}}, EntryCase{{9, 63}},
                                           EntryCase{{11, 62}}),
                         [](const auto& test) {
                             return "Position" + std::to_string(test.param.at.position) + "Row" +
                                    std::to_string(test.param.at.row);
                         });

// Both halves of the end test must hold: at 10:5 the scene still runs, to
// row 62 of that position.
TEST(WireframeScene, PastPosition9RunsUntilRow62) {
    OfflineShow show(32.0, 12, {10, 5});
    WireframeWatcher watcher(show);
    scenes::WireframeScene();
    EXPECT_GT(watcher.Frames().size(), 100u);  // 57 rows at 32 a second
    EXPECT_EQ(music::PlayInfo.Position, 10);
    EXPECT_EQ(music::PlayInfo.Row, 62);
    for (const auto& f : watcher.Frames()) EXPECT_FALSE(f.object);
}

TEST(WireframeScene, EscReturnsAfterTheFrame) {
    OfflineShow show(8.0, 12, {2, 0});
    show.PressEsc();
    scenes::WireframeScene();
    EXPECT_EQ(show.Machine().Copies(), 2);
}

}  // namespace
}  // namespace qelth::testing
