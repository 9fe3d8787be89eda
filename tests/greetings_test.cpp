#include "scenes/greetings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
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
using scenes::BlobTables;

constexpr int Width = 320;

TEST(GreetingsTable, HeadingsThenTwelveCapitalNames) {
    EXPECT_EQ(scenes::GreetingsTable[0], "Greetz");
    EXPECT_EQ(scenes::GreetingsTable[1], "in no order");
    for (int i = 2; i < scenes::GreetingCount; ++i) {
        const std::string_view name = scenes::GreetingsTable[i];
        EXPECT_GE(name.size(), 4u) << name;
        EXPECT_LE(name.size(), 14u) << name;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
            return c >= 'A' && c <= 'Z';
        })) << name;
        for (int j = 2; j < i; ++j) EXPECT_NE(name, scenes::GreetingsTable[j]);
    }
}

TEST(GreetIndex, FollowsTheSongTime) {
    struct Case {
        std::uint16_t songTime;
        std::uint16_t entry;
    };
    constexpr Case cases[] = {
        {704, 0},
        {735, 0},
        {736, 1},
        {767, 1},
        {768, 2},
        {783, 2},
        {784, 3},
        {799, 3},
        {800, 4},
        {831, 5},
        {832, 6},
        {895, 9},
        {896, 10},
        {912, 11},
        {928, 12},
        {944, 13},
        {957, 13},
        // Past the scene's end (a late read): still the last entry.
        {958, 13},
        {959, 13},
        {960, 13},
        {1100, 13},
        // Before the scene's pattern (the song has started again): halves.
        {5, 0},
        {40, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scenes::GreetIndex(704, c.songTime / 64, c.songTime % 64), c.entry)
            << "song time " << c.songTime;
    }
}

TEST(BlobStep, OneStepEveryTwoRetraces) {
    struct Case {
        std::uint16_t frameCount, step;
    };
    constexpr Case cases[] = {{0, 1},     {1, 1},   {2, 2},   {718, 360},
                              {719, 360}, {720, 1}, {721, 1}, {65535, 8}};
    for (const Case& c : cases) EXPECT_EQ(scenes::BlobStep(c.frameCount), c.step) << c.frameCount;
}

class BlobTest : public ::testing::Test {
  protected:
    BlobTest() { scenes::BuildBlobTables(*blobs); }

    // Puts blob `b` at step 1 so that its shape's centre (15, 15) lies on (x, y).
    void CentreAt(int b, int x, int y) {
        blobs->paths[b - 1].x[0] = static_cast<std::uint16_t>(x - 15);
        blobs->paths[b - 1].y[0] = static_cast<std::uint16_t>(y - 15);
    }
    // Every blob to its own corner of the screen, far from (160, 100).
    void ScatterAll() {
        for (int b = 1; b <= scenes::BlobCount; ++b)
            CentreAt(b, 20 + (b % 2) * 270, 20 + (b / 2) * 16);
    }
    std::uint8_t& Pixel(int x, int y) { return core::WorkScreen[y * Width + x]; }

    core::SharedTables tables;
    std::unique_ptr<BlobTables> blobs = std::make_unique<BlobTables>();
};

TEST_F(BlobTest, ShapeFallsFiveAUnitFromTheCentre) {
    EXPECT_EQ(blobs->Shape(15, 15), 66);
    EXPECT_EQ(blobs->Shape(16, 15), 61);
    EXPECT_EQ(blobs->Shape(15, 27), 6);   // d = 12
    EXPECT_EQ(blobs->Shape(15, 28), 1);   // d = 13, the rim
    EXPECT_EQ(blobs->Shape(15, 29), 0);   // d = 14
    EXPECT_EQ(blobs->Shape(16, 16), 61);  // d = Round(1.414) = 1
    EXPECT_EQ(blobs->Shape(17, 17), 51);  // d = Round(2.83) = 3
    int drawn = 0;
    for (int x = 1; x <= 30; ++x) {
        EXPECT_EQ(blobs->Shape(x, 0), 0);
        EXPECT_EQ(blobs->Shape(30, x - 1), 0);
        for (int y = 1; y < 30; ++y) drawn += blobs->Shape(x, y) > 1;
    }
    EXPECT_EQ(drawn, 489);
}

TEST_F(BlobTest, SpringPaths) {
    EXPECT_EQ(blobs->PathX(1, 1), 175);
    EXPECT_EQ(blobs->PathY(1, 1), 112);
    EXPECT_EQ(blobs->PathX(1, 360), 203);
    EXPECT_EQ(blobs->PathY(1, 360), 75);
    for (int b = 1; b <= scenes::BlobCount; ++b) {
        for (int s = 1; s <= scenes::BlobPathSteps; ++s) {
            ASSERT_GE(blobs->PathX(b, s), 10) << b << ':' << s;
            ASSERT_LE(blobs->PathX(b, s), 276) << b << ':' << s;
            ASSERT_GE(blobs->PathY(b, s), 13) << b << ':' << s;
            ASSERT_LE(blobs->PathY(b, s), 157) << b << ':' << s;
        }
    }
}

TEST_F(BlobTest, SumsSaturateFrom189) {
    struct Case {
        std::uint8_t under;  // the pixel before the blobs
        int blobs;           // blobs centred 0 or 12 rows above it
        int distance;
        std::uint8_t result;
    };
    constexpr Case cases[] = {
        {0, 1, 0, 66},
        {0, 2, 0, 132},
        {0, 3, 0, 198},
        {0, 4, 0, 255},
        {188, 1, 0, 254},
        {189, 1, 0, 255},
        {196, 1, 0, 255},
        {255, 1, 0, 255},
        {122, 1, 0, 188},
        {123, 2, 0, 255},
        {20, 0, 0, 20},
        // The shape's 6 at distance 12: below 189 it adds, from 189 on it saturates.
        {188, 1, 12, 194},
        {189, 1, 12, 255},
        {190, 1, 12, 255},
        {0, 2, 12, 12},
    };
    for (const Case& c : cases) {
        core::ClearScreen(core::WorkScreen);
        ScatterAll();
        for (int b = 1; b <= c.blobs; ++b) CentreAt(b, 160, 100 - c.distance);
        Pixel(160, 100) = c.under;
        scenes::AddBlobs(*blobs, 1, core::WorkScreen);
        EXPECT_EQ(Pixel(160, 100), c.result)
            << int{c.under} << " under " << c.blobs << " at distance " << c.distance;
    }
}

TEST_F(BlobTest, BlobOneGoesFirst) {
    // Over 180, a rim pixel of blob 1 (+6) and then the centre of blob 2
    // (+66) give 252; in the other order the sum would pass 189 first and
    // end at 255.
    ScatterAll();
    CentreAt(1, 160, 88);  // (160, 100) is 12 below blob 1's centre
    CentreAt(2, 160, 100);
    Pixel(160, 100) = 180;
    scenes::AddBlobs(*blobs, 1, core::WorkScreen);
    EXPECT_EQ(Pixel(160, 100), 252);

    core::ClearScreen(core::WorkScreen);
    CentreAt(1, 160, 100);
    CentreAt(2, 160, 88);
    Pixel(160, 100) = 180;
    scenes::AddBlobs(*blobs, 1, core::WorkScreen);
    EXPECT_EQ(Pixel(160, 100), 255);
}

TEST_F(BlobTest, OneBlobCoversItsDiscAndNotItsRim) {
    ScatterAll();
    CentreAt(1, 160, 100);
    scenes::AddBlobs(*blobs, 1, core::WorkScreen);
    int covered = 0;
    for (int y = 80; y <= 120; ++y) {
        for (int x = 140; x <= 180; ++x) covered += Pixel(x, y) != 0;
    }
    EXPECT_EQ(covered, 489);
    EXPECT_EQ(Pixel(160, 112), 6);  // d = 12
    EXPECT_EQ(Pixel(160, 113), 0);  // d = 13: the rim's 1 is not drawn
    EXPECT_EQ(Pixel(160, 86), 0);   // row 0 of the shape
}

// AddBlobs adds sixteen pixels at a time; the plain pass is the reference:
// every path step of the real tables over a background that crosses the
// saturation edge (188, 189) and the top, and blobs pushed against the
// frame's right and bottom edges, where the fast pass must not reach past
// the frame (it draws those blobs pixel by pixel).
TEST_F(BlobTest, TheSixteenWidePassGivesThePlainPassFrame) {
    std::vector<std::uint8_t> background(64000);
    for (std::size_t i = 0; i < background.size(); ++i) {
        const std::uint8_t near[] = {0, 1, 120, 122, 123, 187, 188, 189, 190, 200, 254, 255};
        background[i] =
            i % 3 == 0 ? near[i / 3 % std::size(near)] : static_cast<std::uint8_t>(i * 13);
    }
    // In a frame of exactly 64000 bytes on the heap, so that the sanitizer
    // build sees any store past its end.
    const auto same = [&](std::uint16_t step, const char* what) {
        std::vector<std::uint8_t> plain = background;
        scenes::AddBlobsPlain(*blobs, step, plain.data());
        std::vector<std::uint8_t> fast = background;
        scenes::AddBlobs(*blobs, step, fast.data());
        for (std::size_t o = 0; o < plain.size(); ++o) {
            ASSERT_EQ(fast[o], plain[o]) << what << " step " << step << " at " << o;
        }
    };
    for (std::uint16_t step = 1; step <= scenes::BlobPathSteps; ++step) same(step, "path");
    // Blobs at the last columns and rows a blob can reach, overlapping.
    for (int b = 1; b <= scenes::BlobCount; ++b) {
        blobs->paths[b - 1].x[0] = static_cast<std::uint16_t>(289 - (b % 4));
        blobs->paths[b - 1].y[0] = static_cast<std::uint16_t>(170 - (b % 3));
    }
    same(1, "edge");
}

TEST(GreetingsPalette, BlackToLightBlue) {
    OfflineShow show;
    scenes::GreetingsPalette();
    struct Case {
        int k;
        DacColor colour;
    };
    constexpr Case cases[] = {{0, {0, 0, 0}},      {50, {4, 6, 12}},    {100, {8, 12, 25}},
                              {188, {16, 24, 46}}, {255, {21, 32, 63}}, {6, {0, 1, 1}},
                              {18, {2, 2, 4}},     {20, {2, 2, 5}}};
    for (const Case& c : cases) {
        EXPECT_EQ(show.Machine().Dac()[c.k], c.colour) << c.k;
        EXPECT_EQ((DacColor{core::PalR[c.k], core::PalG[c.k], core::PalB[c.k]}), c.colour) << c.k;
    }
}

// The path steps at which `video` is exactly the frame of entry `index`.
std::vector<int> StepsShown(const std::uint8_t* video, int index) {
    auto blobs = std::make_unique<BlobTables>();
    scenes::BuildBlobTables(*blobs);
    std::vector<std::uint8_t> frame(core::FrameBytes);
    std::vector<int> steps;
    for (int s = 1; s <= scenes::BlobPathSteps; ++s) {
        std::fill(frame.begin(), frame.end(), std::uint8_t{0});
        gfx::DrawTextGradient(frame.data(), 100, scenes::GreetingsTable[index]);
        scenes::AddBlobs(*blobs, static_cast<std::uint16_t>(s), frame.data());
        if (std::equal(frame.begin(), frame.end(), video)) steps.push_back(s);
    }
    return steps;
}

// True when `video` is exactly the frame of entry `index` at some path step.
bool ShowsEntry(const std::uint8_t* video, int index) {
    return !StepsShown(video, index).empty();
}

TEST(GreetingsScene, WaitsForRowZeroAndRunsFourPatterns) {
    OfflineShow show(16.0, 40, {11, 10});
    core::FrameCount.store(1000);  // left running by the previous scene
    scenes::GreetingsScene();
    EXPECT_EQ(music::SceneStart, 12 * 64);
    EXPECT_GE(music::SongTime(), 12 * 64 + 254);
    EXPECT_LE(music::SongTime(), 12 * 64 + 256);
    // Not reset: the count ran on through the whole scene.
    EXPECT_EQ(core::FrameCount.load(), 1000 + show.Machine().Retraces());
    // The last frame shows the last name; WorkScreen is cleared after it.
    EXPECT_TRUE(ShowsEntry(show.Machine().VideoMemory(), 13));
    // Its blobs stand at the step of the running count: the one it ends
    // with, or the one before if its copy waited for a retrace.
    const auto count = core::FrameCount.load();
    const std::vector<int> steps = StepsShown(show.Machine().VideoMemory(), 13);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_TRUE(steps[0] == scenes::BlobStep(count) ||
                steps[0] == scenes::BlobStep(static_cast<std::uint16_t>(count - 1)))
        << "step " << steps[0] << " at count " << count;
    EXPECT_TRUE(std::all_of(core::WorkScreen, core::WorkScreen + core::FrameBytes,
                            [](std::uint8_t v) { return v == 0; }));
}

TEST(GreetingsScene, ShowsTheEntryOfTheSongTime) {
    OfflineShow show(8.0, 40, {11, 0});
    // Pictures taken mid-way through each entry's rows.
    struct Sample {
        std::uint16_t songTime;
        int entry;
        std::vector<std::uint8_t> video;
    };
    std::vector<Sample> samples = {{716, 0, {}}, {752, 1, {}},  {776, 2, {}}, {792, 3, {}},
                                   {856, 7, {}}, {920, 11, {}}, {950, 13, {}}};
    struct Camera : platform::OfflineMachine::Observer {
        explicit Camera(std::vector<Sample>& s) : samples(s) {}
        void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
            const int songTime = retrace.position.position * 64 + retrace.position.row;
            for (Sample& sample : samples) {
                if (sample.video.empty() && songTime == sample.songTime) {
                    sample.video.assign(retrace.video, retrace.video + core::FrameBytes);
                }
            }
        }
        std::vector<Sample>& samples;
    } camera(samples);
    show.Machine().AddObserver(camera);
    scenes::GreetingsScene();
    for (const Sample& sample : samples) {
        ASSERT_FALSE(sample.video.empty()) << sample.songTime;
        EXPECT_TRUE(ShowsEntry(sample.video.data(), sample.entry))
            << "song time " << sample.songTime;
    }
}

TEST(GreetingsScene, NoWaitWhenTheRowIsAlreadyZero) {
    OfflineShow show(8.0, 40, {11, 0});
    scenes::GreetingsScene();
    EXPECT_EQ(music::SceneStart, 704);
}

TEST(GreetingsScene, EscReturnsAfterTheFirstFrame) {
    OfflineShow show(8.0, 40, {11, 0});
    show.PressEsc();
    scenes::GreetingsScene();
    // The clearing of VideoMemory, then one frame: the heading.
    EXPECT_EQ(show.Machine().Copies(), 2);
    EXPECT_TRUE(ShowsEntry(show.Machine().VideoMemory(), 0));
}

}  // namespace
}  // namespace qelth::testing
