#include "scenes/star_field.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/shared_tables.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using platform::DacColor;

DacColor Target(int k) {
    return {core::FadeR[k], core::FadeG[k], core::FadeB[k]};
}

TEST(StarPalette, RampSamplesAndWhiteScreen) {
    OfflineShow show;
    scenes::StarPalette();
    struct Case {
        int k;
        DacColor target;
    };
    constexpr Case cases[] = {
        {0, {0, 0, 0}},      {16, {4, 0, 0}},    {48, {12, 2, 0}},    {128, {32, 4, 0}},
        {180, {44, 6, 0}},   {181, {45, 6, 0}},  {182, {45, 6, 1}},   {200, {49, 6, 19}},
        {201, {50, 6, 20}},  {202, {50, 7, 21}}, {220, {54, 26, 39}}, {243, {60, 50, 62}},
        {255, {63, 62, 62}},
    };
    for (const Case& c : cases) EXPECT_EQ(Target(c.k), c.target) << "k = " << c.k;
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(core::FadeB[k], std::clamp(k - 181, 0, 62)) << k;
        EXPECT_EQ(show.Machine().Dac()[k], (DacColor{63, 63, 63})) << k;
        EXPECT_EQ((DacColor{core::PalR[k], core::PalG[k], core::PalB[k]}), (DacColor{63, 63, 63}));
    }
}

TEST(StarFrames, FadesInOverItsFirst63Frames) {
    OfflineShow show;
    scenes::StarFrames frames;
    scenes::StarPalette();
    const music::PlayInfoRecord info{3, 5};
    for (int frame = 1; frame <= 70; ++frame) {
        frames.Draw(info, 3 * 64);
        bool atTargets = true;
        for (int k = 0; k < 256; ++k) atTargets = atTargets && show.Machine().Dac()[k] == Target(k);
        EXPECT_EQ(atTargets, frame >= 63) << "frame " << frame;
    }
    EXPECT_EQ(frames.FadeFrames(), 70u);
    // The twist angle started at 254 and advanced once a frame.
    EXPECT_EQ(frames.Field().PartAngle, static_cast<std::uint8_t>(254 + 70));
    EXPECT_EQ(frames.Field().PartCount, 1400);
}

TEST(StarFrames, FrameProjectsAtTheOldAngleThenMovesAndTurns) {
    // A frame projects the positions and twist angle it starts with, and only
    // then moves the dots and advances the angle. The first frame starts at
    // 254; next to 63 (cosine +0.0124 against -0.0124 at 64) the twist of a
    // deep dot changes with every step of the angle.
    OfflineShow show;
    scenes::StarFrames frames;
    scenes::StarPalette();
    EXPECT_EQ(frames.Field().PartAngle, 254);
    for (std::uint8_t start : {std::uint8_t{254}, std::uint8_t{62}}) {
        frames.Field().PartAngle = start;
        for (int frame = 0; frame < 3; ++frame) {
            auto before = std::make_unique<scenes::ParticleField>(frames.Field());
            frames.Draw({3, 5}, 3 * 64);
            scenes::ProjectTwist(*before);
            scenes::MoveParticles(*before, 5);
            const scenes::ParticleField& after = frames.Field();
            EXPECT_EQ(after.PartAngle, static_cast<std::uint8_t>(start + frame + 1));
            for (int i = 0; i < after.PartCount; ++i) {
                ASSERT_EQ(after.ProjX[i], before->ProjX[i])
                    << int{start} << '+' << frame << " slot " << i + 1;
                ASSERT_EQ(after.ProjY[i], before->ProjY[i])
                    << int{start} << '+' << frame << " slot " << i + 1;
                ASSERT_EQ(after.PartZ[i], before->PartZ[i])
                    << int{start} << '+' << frame << " slot " << i + 1;
            }
        }
    }
}

TEST(StarFrames, FadeOutStepsOncePerNewRow) {
    OfflineShow show;
    scenes::StarFrames frames;
    scenes::StarPalette();
    for (int frame = 0; frame < 63; ++frame) frames.Draw({3, 10}, 3 * 64);
    struct Step {
        music::PlayInfoRecord info;
        int red255;  // red of colour 255 afterwards (63 at the ramp)
    };
    constexpr Step steps[] = {
        {{5, 63}, 63},                 // before SceneStart + 192: no step
        {{6, 0}, 63},                  // row 0 equals the initial LastRow: no step
        {{6, 1}, 62},  {{6, 1}, 62},   // the same row twice: one step
        {{6, 2}, 61},  {{6, 4}, 60},   // a skipped row: still one step
        {{6, 4}, 60},  {{6, 54}, 59},  // the last row before the end mark
        {{6, 55}, 59}, {{6, 57}, 59},  // at and past the end mark: no step
    };
    for (const Step& s : steps) {
        frames.Draw(s.info, 3 * 64);
        EXPECT_EQ(show.Machine().Dac()[255].red, s.red255) << s.info.Position << ':' << s.info.Row;
    }
}

TEST(StarFieldScene, WaitsWhiteFromRow30StartsNextPositionEndsAtRow55) {
    OfflineShow show(16.0, 40, {7, 30});
    // What the previous scene last read.
    music::PlayInfo = {7, 30};
    struct WhiteUntilFirstCopy : platform::OfflineMachine::Observer {
        explicit WhiteUntilFirstCopy(platform::OfflineMachine& m) : machine(m) {}
        void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
            if (machine.Copies() != 0) return;
            ++waited;
            white =
                white && std::all_of(retrace.dac.begin(), retrace.dac.end(), [](const DacColor& c) {
                    return c == DacColor{63, 63, 63};
                });
        }
        platform::OfflineMachine& machine;
        int waited = 0;
        bool white = true;
    } watch(show.Machine());
    show.Machine().AddObserver(watch);

    scenes::StarFieldScene();
    EXPECT_EQ(music::SceneStart, 8 * 64);
    EXPECT_EQ(music::PlayInfo.Position, 11);
    EXPECT_GE(music::PlayInfo.Row, 55);
    EXPECT_LE(music::PlayInfo.Row, 56);
    // 34 rows of waiting at 16 rows a second, all of them white.
    EXPECT_GT(watch.waited, 140);
    EXPECT_TRUE(watch.white);
    // Rows 1..54 of position 11 each took one fade-out step: the ramp's
    // brightest entry (63, 62, 62) ends at (9, 8, 8), not black.
    EXPECT_EQ(show.Machine().Dac()[255], (DacColor{9, 8, 8}));
    for (int k = 0; k < 256; ++k) {
        const DacColor expected{static_cast<std::uint8_t>(std::max(core::FadeR[k] - 54, 0)),
                                static_cast<std::uint8_t>(std::max(core::FadeG[k] - 54, 0)),
                                static_cast<std::uint8_t>(std::max(core::FadeB[k] - 54, 0))};
        ASSERT_EQ(show.Machine().Dac()[k], expected) << k;
    }
}

// The read that reaches the end mark still draws its frame, without a
// fade-out step; the loop leaves at the next test. From 5:30 the scene waits
// for 6:0 and ends at 9:55.
TEST(StarFieldScene, TheReadThatReachesTheEndDrawsAFrameWithoutAStep) {
    struct Case {
        const char* machine;
        double rowsPerSecond;
        platform::Pacing pacing;
        std::int64_t frames;
        DacColor brightest;  // entry 255, (63, 62, 62) at the ramp
        music::PlayInfoRecord lastRead;
    };
    const Case cases[] = {
        // Every row seen: rows 1..54 of position 9 give 54 steps.
        {"fast", 64.0, {}, 273, {9, 8, 8}, {9, 55}},
        // A frame every 1.6 rows: 34 of those rows seen, 34 steps.
        {"slow", 8.0, {platform::Pacing::Mode::Rate, 5}, 157, {29, 28, 28}, {9, 56}},
    };
    for (const Case& c : cases) {
        platform::OfflineMachine::Options options;
        options.pacing = c.pacing;
        OfflineShow show(c.rowsPerSecond, 40, {5, 30}, options);
        music::PlayInfo = {5, 30};
        scenes::StarFieldScene();
        EXPECT_EQ(music::SceneStart, 6 * 64) << c.machine;
        EXPECT_EQ(show.Machine().Copies(), c.frames) << c.machine;
        EXPECT_EQ(show.Machine().Dac()[255], c.brightest) << c.machine;
        EXPECT_EQ(music::PlayInfo.Position, c.lastRead.Position) << c.machine;
        EXPECT_EQ(music::PlayInfo.Row, c.lastRead.Row) << c.machine;
    }
}

TEST(StarFieldScene, FirstRowTestUsesThePreviousScenesLastRead) {
    struct Case {
        platform::PlayPosition song;         // where the song stands
        music::PlayInfoRecord previousRead;  // what the previous scene read last
        std::uint16_t startPosition;
    };
    constexpr Case cases[] = {
        {{7, 20}, {7, 20}, 7},  // row 20: no wait
        {{7, 30}, {7, 20}, 7},  // the old read passes; the song's own row is not asked
        {{7, 10}, {7, 30}, 7},  // the old read waits; the first fresh read is row 10
        {{7, 21}, {7, 21}, 8},  // row 21: wait for the next position
    };
    for (const Case& c : cases) {
        OfflineShow show(16.0, 40, c.song);
        music::PlayInfo = c.previousRead;
        scenes::StarFieldScene();
        EXPECT_EQ(music::SceneStart, c.startPosition * 64)
            << c.song.row << '/' << c.previousRead.Row;
        EXPECT_EQ(music::PlayInfo.Position, c.startPosition + 3);
    }
}

TEST(StarFieldScene, SeesEscOnlyOnTheKeyboardPort) {
    {
        // Held: the port shows the ESC press, and the first frame test leaves.
        OfflineShow show(16.0, 40, {7, 10});
        music::PlayInfo = {7, 10};
        show.PressEsc();
        scenes::StarFieldScene();
        EXPECT_EQ(show.Machine().Copies(), 0);
    }
    {
        // ESC still down but another key came after it: the port holds that
        // key's code, so this scene runs on to its end.
        OfflineShow show(64.0, 40, {7, 10});
        music::PlayInfo = {7, 10};
        show.PressEsc();
        show.Machine().DeliverScanCode(0x1E);
        scenes::StarFieldScene();
        EXPECT_GE(music::SongTime(), 7 * 64 + 247);
        EXPECT_GT(show.Machine().Copies(), 0);
    }
    {
        // Pressed and released before the test: the port holds the release.
        OfflineShow show(64.0, 40, {7, 10});
        music::PlayInfo = {7, 10};
        show.PressEsc();
        show.Machine().DeliverScanCode(0x81);
        scenes::StarFieldScene();
        EXPECT_GE(music::SongTime(), 7 * 64 + 247);
    }
}

}  // namespace
}  // namespace qelth::testing
