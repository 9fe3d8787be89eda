// The ball and triangle scene: ball shade and boxes, ring geometry, the
// turn-and-project transform with its clamps, and the scene's timing.
#include "scenes/ball_triangle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/real48.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "scenes/triangle_filler.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using scenes::BallShadeTable;
using scenes::BuildBallShade;
using scenes::DrawBall;
using scenes::ScreenPoint;

// Returns a reference, so a test can set a pixel before drawing as well as read it afterwards. The
// coordinates are not checked and must lie in 0..319 and 0..199.
std::uint8_t& Pixel(int x, int y) {
    return core::WorkScreen[y * 320 + x];
}

// The shade follows 66 - 7 * d, where d is the rounded distance from row 10, column 10, and is 0
// from d = 10 on. The table has 20 rows but 21 columns, so the disc's zero border shows at row 0
// and at columns 0 and 20, with no such row at the bottom.
TEST(BallShade, IsADiscSteppingDownBySevenFromTheCentre) {
    const BallShadeTable shade = BuildBallShade();
    int nonZero = 0;
    std::set<int> values;
    for (int r = 0; r < 20; ++r) {
        EXPECT_EQ(shade[r][0], 0) << "column 0, row " << r;
        EXPECT_EQ(shade[r][20], 0) << "column 20, row " << r;
        for (int c = 0; c <= 20; ++c) {
            if (r == 0) {
                EXPECT_EQ(shade[r][c], 0) << "row 0, column " << c;
            }
            if (shade[r][c] != 0) ++nonZero;
            values.insert(shade[r][c]);
        }
    }
    // A distance rounds to 9 or less while dx * dx + dy * dy is at most 90, as 9.5 squared is
    // 90.25; 293 whole-number points lie in that circle.
    EXPECT_EQ(nonZero, 293);
    EXPECT_EQ(shade[10][10], 66);
    // Ten steps from d = 0 (66) to d = 9 (3), and 0 outside the disc.
    EXPECT_EQ(values, (std::set<int>{0, 3, 10, 17, 24, 31, 38, 45, 52, 59, 66}));
    // Distance rounded: (10 - 1, 10 - 10) is 9 away, (3, 4) off the centre 5.
    EXPECT_EQ(shade[1][10], 3);
    EXPECT_EQ(shade[13][14], 31);
    EXPECT_EQ(shade[10][1], 3);
}

// Googletest builds a new fixture for each test, so the shared tables are set up afresh every
// time. The stacking test depends on that: it draws without clearing the work screen first and
// expects exact sums from zero.
class BallBox : public ::testing::Test {
  protected:
    core::SharedTables tables;
    const BallShadeTable shade = BuildBallShade();
};

// The origin is the box's top left corner and must lie in x 1..299 and y 1..179. At the far limit
// the box ends at x = 299 + 20 = 319 and y = 179 + 19 = 198, still inside the frame. A ball
// outside the range is left out whole, not clipped.
TEST_F(BallBox, IsDrawnOnlyWithItsOriginInRange) {
    struct Case {
        int x, y;
        bool drawn;
    };
    const Case cases[] = {{1, 1, true},      {299, 179, true},  {0, 100, false},
                          {300, 100, false}, {100, 0, false},   {100, 180, false},
                          {-5, 100, false},  {100, -20, false}, {150, 90, true}};
    for (const Case& c : cases) {
        core::ClearScreen(core::WorkScreen);
        DrawBall(core::WorkScreen, shade,
                 {static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y)});
        // Looks at the whole frame, so a refused ball that wrote anywhere, even far from its
        // origin, is noticed.
        const bool changed = std::any_of(core::WorkScreen, core::WorkScreen + 64000,
                                         [](std::uint8_t p) { return p != 0; });
        EXPECT_EQ(changed, c.drawn) << "origin (" << c.x << ", " << c.y << ")";
        if (c.drawn) {
            EXPECT_EQ(Pixel(c.x + 10, c.y + 10), 66);
        }
    }
}

// The value before drawing decides: from 190 on the pixel becomes 255, even where the shade is 0,
// and below that the shade is added. So 189 + 3 gives 192 and stays 192 until another ball covers
// it. The largest sum is 189 + 66 = 255, which is why the addition cannot overflow a byte.
TEST_F(BallBox, PixelsFrom190BecomeWhiteOverTheWholeBox) {
    // Box at (100, 50) covers x 100..120, y 50..69; its corners have shade 0.
    struct Case {
        int x, y;
        std::uint8_t before, after;
    };
    const Case cases[] = {
        {100, 50, 189, 189}, {100, 50, 190, 255}, {120, 69, 190, 255},
        {120, 50, 250, 255}, {110, 60, 189, 255},                       // 189 + 66
        {110, 60, 123, 189}, {110, 51, 189, 192},                       // shade 3 on row 1
        {99, 50, 190, 190},  {121, 69, 200, 200}, {110, 70, 190, 190},  // outside the box
    };
    for (const Case& c : cases) {
        core::ClearScreen(core::WorkScreen);
        Pixel(c.x, c.y) = c.before;
        DrawBall(core::WorkScreen, shade, {100, 50});
        EXPECT_EQ(Pixel(c.x, c.y), c.after)
            << "(" << c.x << ", " << c.y << ") from " << int{c.before};
    }
}

// Repeats the same rule ten times on one spot. Shade 17 ends at 170, never having reached 190,
// while shade 24 passes it with the eighth ball and turns white with the ninth.
TEST_F(BallBox, StackedBallsAddUpUntilTheyTurnWhite) {
    for (int k = 0; k < 10; ++k) DrawBall(core::WorkScreen, shade, {160, 100});
    struct Case {
        int c, r;
        std::uint8_t value;
    };
    const Case cases[] = {
        {10, 10, 255},  // 66, 132, 198, then white
        {10, 1, 30},    // shade 3, ten times
        {10, 3, 170},   // shade 17
        {10, 4, 255},   // shade 24: 192 after eight, white on the ninth
        {10, 2, 100},   // shade 10
        {0, 10, 0},     // column 0
        {20, 19, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pixel(160 + c.c, 100 + c.r), c.value) << "column " << c.c << ", row " << c.r;
    }
}

// A ring's size is sin(b * pi / 40), or sin((b + fadeFrames) * pi / 40) with the wave on, times a
// radius of 50. Ring 40 at fadeFrames 20 gives sin(1.5 pi) = -1, which puts each corner on the
// opposite side of the axis. The corners sit at b * twist + 1, + 2 and + 3 radians, so they are
// not evenly spaced round the circle.
TEST(Ring, SpindleRadiusAndTheWaveThatTurnsRingsInsideOut) {
    struct Case {
        const char* name;
        int b;
        double twist;
        bool wave;
        std::int32_t fadeFrames;
        long double rho;  // expected ring size
    };
    const long double pi = std::acos(-1.0L);
    const Case cases[] = {
        {"spindle middle", 20, 0.0, false, 0, 1.0L},
        {"spindle ignores the wave phase", 20, 0.0, false, 20, 1.0L},
        {"spindle quarter", 10, 0.25, false, 0, std::sin(pi / 4)},
        {"spindle end collapses", 40, 0.3, false, 0, 0.0L},
        {"wave collapses the middle", 20, 0.0, true, 20, 0.0L},
        {"wave inside out", 40, 0.1, true, 20, -1.0L},
        {"wave end", 40, -0.4, true, 100, std::sin(140 * pi / 40)},
    };
    for (const Case& c : cases) {
        scenes::TriangleVertices t;
        // Values that no ring would compute here, so the check after the call shows that PlaceRing
        // leaves the depths alone.
        t.Z = {7, 8, 9};
        scenes::PlaceRing(t, c.b, c.twist, c.wave, c.fadeFrames);
        for (int s = 0; s < 3; ++s) {
            const long double angle = c.b * static_cast<long double>(c.twist) + (s + 1);
            EXPECT_EQ(t.X[s], core::Round(std::cos(angle) * c.rho * 50)) << c.name << " s " << s;
            EXPECT_EQ(t.Y[s], core::Round(std::sin(angle) * c.rho * 50)) << c.name << " s " << s;
        }
        EXPECT_EQ(t.Z, (std::array<std::int32_t, 3>{7, 8, 9})) << c.name;
    }
    // Ring 20 of the untwisted spindle, corner by corner.
    scenes::TriangleVertices t;
    scenes::PlaceRing(t, 20, 0.0, false, 0);
    // At size 1 the corners are 50 cos and 50 sin of 1, 2 and 3 radians. The third x is about
    // -49.4996, so it only just rounds to -49 and not -50.
    EXPECT_EQ(t.X, (std::array<std::int32_t, 3>{27, -21, -49}));
    EXPECT_EQ(t.Y, (std::array<std::int32_t, 3>{42, 45, 7}));
}

// The placer keeps sines, cosines and ring sizes: whatever it has kept, it
// must give PlaceRing's vertices, for twists seen again (the steady state),
// both zeros, tiny and odd twists, every ring, the wave far along (beyond the
// kept sizes) and rings outside 1..40 (not kept).
TEST(Ring, ThePlacerGivesPlaceRingsVerticesWhatItHasKept) {
    std::vector<double> twists = {0.0, -0.0, 1e-300, 0.4, -0.4, 0.123456789, 3.0};
    // Seven samples of the twist as the scene makes it: 0.4 times a sine whose period is about 256
    // steps, stored in the 48-bit format.
    for (int step = 0; step < 256; step += 37) {
        twists.push_back(core::RoundToReal48(0.4L * std::sin(step * 0.024543692L)));
    }
    // The last value stays just inside 32 bits when the ring number is added: 2147483600 + 41 =
    // 2147483641, below the limit of 2147483647.
    const std::int32_t fadeFrames[] = {0, 1, 39, 40, 1000, 65535, 70000, 2147483600};
    scenes::RingPlacer placer;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass finds everything kept
        for (const double twist : twists) {
            for (int b = 0; b <= 41; ++b) {
                for (const bool wave : {false, true}) {
                    for (const std::int32_t fade : fadeFrames) {
                        scenes::TriangleVertices plain, kept;
                        plain.Z = kept.Z = {1, 2, 3};
                        scenes::PlaceRing(plain, b, twist, wave, fade);
                        placer.Place(kept, b, twist, wave, fade);
                        // Asserts rather than expects: the loops make 18816 comparisons, and one
                        // lasting difference would otherwise flood the output.
                        ASSERT_EQ(kept.X, plain.X) << "twist " << twist << " b " << b << " wave "
                                                   << wave << " fade " << fade << " pass " << pass;
                        ASSERT_EQ(kept.Y, plain.Y) << "twist " << twist << " b " << b;
                        ASSERT_EQ(kept.Z, plain.Z);
                    }
                }
            }
        }
    }
}

// A whole wave of frames, past the point where the twist's phase comes round
// again, drawn with the placer's kept values and with PlaceRing itself.
TEST(BallTriangleFrame, KeptRingValuesGiveThePlainFrames) {
    core::SharedTables tables;
    scenes::BallTriangleState tube;
    scenes::StartBallTriangle(tube);
    // Copied after the start, so both tubes begin alike. Each then carries its own twist and
    // corners from frame to frame, and they must be drawn the same number of times with the same
    // arguments to stay comparable.
    scenes::BallTriangleState plain = tube;
    for (int frame = 0; frame < 600; ++frame) {
        // The casts wrap each turn at 256: frame 599 gives 149, 43 and 87.
        const scenes::TurnAngles turn{static_cast<std::uint8_t>(frame / 4),
                                      static_cast<std::uint8_t>(frame / 2),
                                      static_cast<std::uint8_t>(frame)};
        const bool wave = frame >= 150;
        core::ClearScreen(core::WorkScreen);
        scenes::DrawBallTriangleFrame(tube, turn, wave);
        // Both tubes draw into the one work screen, so the first picture has to be copied out
        // before the screen is cleared for the second.
        const std::vector<std::uint8_t> fast(core::WorkScreen, core::WorkScreen + 64000);
        // The same frame with nothing kept: every value computed afresh.
        plain.rings = {};
        core::ClearScreen(core::WorkScreen);
        scenes::DrawBallTriangleFrame(plain, turn, wave);
        ASSERT_TRUE(std::equal(fast.begin(), fast.end(), core::WorkScreen)) << "frame " << frame;
        ASSERT_EQ(tube.twist, plain.twist) << "frame " << frame;
    }
}

// The screen centre (160, 100) is added after the division. In front of the viewer the divisor is
// negative, so signs flip: x = -240 at depth 50 gives -24000 / -100 = 240, hence 400 on screen.
// Corners for the filler are held to x 2..318 and y 2..198, while ProjectPoint returns the
// unclamped position.
TEST(Transform, ProjectsThroughTheTurnsAndClampsCorners) {
    core::SharedTables tables;
    struct Case {
        std::int32_t x, y, z;
        ScreenPoint raw;      // projected, unclamped
        std::int16_t cx, cy;  // the corner handed to the filler
    };
    // With all turns 0 the projection is 100 * coordinate / (depth - 150).
    const Case cases[] = {
        {-240, 105, 50, {400, -5}, 318, 2},  {240, -105, 50, {-80, 205}, 2, 198},
        {0, 0, 0, {160, 100}, 160, 100},     {30, -15, 0, {140, 110}, 140, 110},
        {-237, 0, 50, {397, 100}, 318, 100},
    };
    scenes::TriangleVertices t;
    // A triangle takes three corners, so the first three cases go through TransformTriangle; all
    // five go through ProjectPoint below.
    for (int s = 0; s < 3; ++s) {
        const Case& c = cases[s];
        t.X[s] = c.x;
        t.Y[s] = c.y;
        t.Z[s] = c.z;
    }
    // The result arrives in the shared CornerX and CornerY, which the next transform overwrites,
    // so they are checked straight away.
    scenes::TransformTriangle(t, {});
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(scenes::CornerX[s], cases[s].cx) << "corner " << s;
        EXPECT_EQ(scenes::CornerY[s], cases[s].cy) << "corner " << s;
    }
    for (const Case& c : cases) {
        const ScreenPoint p = scenes::ProjectPoint({}, c.x, c.y, c.z);
        EXPECT_EQ(p.x, c.raw.x) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(p.y, c.raw.y) << c.x << " " << c.y << " " << c.z;
    }
    // TurnC alone is a turn in the y-z plane: (0, 0, 50) turned by index 127
    // (a half turn) lies at depth -50, straight behind the centre.
    const ScreenPoint behind = scenes::ProjectPoint({0, 0, 127}, 10, 0, 50);
    // The divisor is -50 - 150 = -200, so x is 1000 / -200 + 160 = 155. Without the turn, depth 50
    // would give 150.
    EXPECT_EQ(behind.x, core::Round(10 * 100.0L / (-50.0L * 1 - 150)) + 160);
}

// Ring b holds the depths 3b + 1 to 3b + 3. After a frame, ball k takes over the first corner of
// ring 4k, at depth 3 * 4k + 1 = 12k + 1, and is drawn there in the next frame.
TEST(BallTriangleFrame, BallsRideOnThePreviousFramesCornersAndTheTwistStartsLate) {
    core::SharedTables tables;
    scenes::BallTriangleState tube;
    scenes::StartBallTriangle(tube);
    EXPECT_EQ(tube.vertices[1].Z, (std::array<std::int32_t, 3>{4, 5, 6}));
    EXPECT_EQ(tube.vertices[40].Z, (std::array<std::int32_t, 3>{121, 122, 123}));
    EXPECT_EQ(tube.shade, BuildBallShade());

    scenes::DrawBallTriangleFrame(tube, {}, false);
    // The twist for the next frame is worked out from the step count before that count goes up:
    // the first call uses step 0 and gets sin(0) = 0, the second uses step 1.
    EXPECT_EQ(tube.twist, 0.0) << "the second frame is untwisted too";
    for (int k = 1; k <= 10; ++k) {
        EXPECT_EQ(tube.ballX[k], tube.vertices[4 * k].X[0]) << "ball " << k;
        EXPECT_EQ(tube.ballY[k], tube.vertices[4 * k].Y[0]) << "ball " << k;
        EXPECT_EQ(tube.ballZ[k], 12 * k + 1) << "ball " << k;
    }
    // Triangle 40 has collapsed onto the depth axis: ball 10 rides there.
    EXPECT_EQ(tube.ballX[10], 0);
    EXPECT_EQ(tube.ballY[10], 0);
    EXPECT_EQ(tube.ballZ[10], 121);

    scenes::DrawBallTriangleFrame(tube, {}, false);
    // A real variable: stored in the 48-bit format.
    EXPECT_EQ(tube.twist, core::RoundToReal48(0.4L * std::sin(0.024543692L)));
    EXPECT_EQ(tube.twistStep, 2);
    // The frame count runs on even while the wave is off, as it was in both calls.
    EXPECT_EQ(tube.fadeFrames, 2);
}

// Keeps the first frame the scene shows and the number of frames shown.
class FrameRecorder : public platform::OfflineMachine::Observer {
  public:
    explicit FrameRecorder(platform::OfflineMachine& machine) : machine_(machine) {
        machine.AddObserver(*this);
    }
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        // Several retraces can pass while the same copy is on show; testing `first` for emptiness
        // keeps only the earliest. The pixels are copied because the video memory changes with
        // later frames.
        if (machine_.Copies() == 1 && first.empty()) {
            first.assign(retrace.video, retrace.video + 64000);
        }
    }
    std::vector<std::uint8_t> first;

  private:
    platform::OfflineMachine& machine_;
};

// Before any frame has been drawn the balls have no corners to ride on and all project to the
// centre. Ten boxes therefore share the origin (160, 100), and the rest of the screen may hold
// only triangle colours.
TEST(BallTriangleScene, FirstFrameStacksAllBallsAtTheCentre) {
    OfflineShow show(32.0, 40, {4, 0});
    FrameRecorder recorder(show.Machine());
    // The scene judges its starting row by the last read made before it, so one read must come
    // first.
    music::UpdatePlayInfo();
    scenes::BallTriangleScene();
    ASSERT_EQ(recorder.first.size(), 64000u);
    const BallShadeTable shade = BuildBallShade();
    std::set<int> triangleValues{255};
    for (int v = 0; v <= 240; v += 20) triangleValues.insert(v);
    int inBoxNotTriangle = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int p = recorder.first[y * 320 + x];
            const bool inBox = x >= 160 && x <= 180 && y >= 100 && y <= 119;
            if (!inBox) {
                ASSERT_TRUE(triangleValues.count(p)) << "(" << x << ", " << y << ") = " << p;
                continue;
            }
            const int s = shade[y - 100][x - 160];
            // Ten balls are enough to turn shade 24 and above white whatever lies below: even over
            // black, 8 * 24 = 192 is past 190.
            if (s >= 24) {
                EXPECT_EQ(p, 255) << "(" << x << ", " << y << ")";
            }
            if (s > 0) {
                // A lower bound only, since the balls add to what is already there: shade 17 gives
                // 170 over black and more over a triangle.
                EXPECT_GE(p, std::min(255, 10 * s)) << "(" << x << ", " << y << ")";
            }
            if (!triangleValues.count(p)) ++inBoxNotTriangle;
        }
    }
    // Shows that the balls are really visible: shade 17 over black, for example, leaves 170, which
    // is not a triangle colour.
    EXPECT_GT(inBoxNotTriangle, 0);
}

TEST(BallTriangleScene, RunsFourPositionsFromTheFirstRowAtOrBelow20) {
    OfflineShow show(32.0, 40, {3, 40});
    // A recognisable pattern in the working palette. The scene is expected to send its grey ramp
    // to the DAC alone, so the pattern must still be there at the end.
    for (int i = 0; i < 256; ++i) core::PalR[i] = static_cast<std::uint8_t>(i & 63);
    music::UpdatePlayInfo();  // the previous scene's last read: row 40
    scenes::BallTriangleScene();
    // This scene's start is a position number, unlike a count of rows: row 40 of position 3 is too
    // late, so it begins at 4 and ends on reaching 8.
    EXPECT_EQ(music::SceneStart, 4);
    EXPECT_EQ(music::PlayInfo.Position, 8);
    EXPECT_EQ(music::PlayInfo.Row, 0);
    // 4 positions of 64 rows at 32 rows a second, one frame per retrace.
    EXPECT_NEAR(static_cast<double>(show.Machine().Copies()), 8 * 70.086, 5);
    EXPECT_TRUE(std::all_of(core::WorkScreen, core::WorkScreen + 64000,
                            [](std::uint8_t p) { return p == 0; }));
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(core::Round(i / 4.047619047L));
        EXPECT_EQ(show.Machine().Dac()[i], (platform::DacColor{g, g, g})) << i;
        EXPECT_EQ(core::PalR[i], i & 63);
    }
}

// The first row test uses the previous scene's last read: at row 20 the
// scene starts in that pattern, at row 21 it waits for the next one.
TEST(BallTriangleScene, StartsAtRow20OrBelow) {
    struct Case {
        std::uint16_t row;
        std::uint16_t start;
    };
    const Case cases[] = {{0, 3}, {20, 3}, {21, 4}, {63, 4}};
    for (const Case& c : cases) {
        OfflineShow show(64.0, 40, {3, c.row});
        music::UpdatePlayInfo();
        scenes::BallTriangleScene();
        EXPECT_EQ(music::SceneStart, c.start) << "entered at row " << c.row;
        EXPECT_EQ(music::PlayInfo.Position, c.start + 4) << "entered at row " << c.row;
    }
}

// The key counts by its state, not by having been pressed. A held ESC does not cut the start wait
// short, which still runs to row 0, but the scene then ends before its first copy.
TEST(BallTriangleScene, EscOnTheKeyboardPortEndsItOnlyWhileHeld) {
    {
        OfflineShow show(32.0, 40, {3, 40});
        music::UpdatePlayInfo();
        show.PressEsc();
        scenes::BallTriangleScene();
        EXPECT_EQ(show.Machine().Copies(), 0) << "ESC during the start wait draws nothing";
        EXPECT_EQ(music::PlayInfo.Row, 0);
    }
    {
        OfflineShow show(32.0, 40, {4, 0});
        music::UpdatePlayInfo();
        show.PressEsc();
        // The release code is the make code 0x01 with bit 7 set. With the key up again before the
        // scene starts, all four positions play.
        show.Machine().DeliverScanCode(0x81);  // released again
        scenes::BallTriangleScene();
        EXPECT_EQ(music::PlayInfo.Position, 8);
        EXPECT_GT(show.Machine().Copies(), 100);
    }
}

}  // namespace
}  // namespace qelth::testing
