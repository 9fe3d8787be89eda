#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "core/shared_tables.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "platform/machine.hpp"
#include "platform/retrace_clock.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using platform::OfflineMachine;
using platform::Pacing;
using platform::PlayPosition;
using platform::RetraceSample;
using platform::SampleRate;

OfflineMachine::Options WithPacing(Pacing pacing) {
    OfflineMachine::Options options;
    options.pacing = pacing;
    return options;
}

TEST(OfflinePacing, BackToBackCopiesTakeTheTimeTheirModeAllows) {
    struct Case {
        const char* name;
        Pacing pacing;
        std::int64_t timeForTenCopies;
    };
    const Case cases[] = {
        // The first copy goes at once; each later one waits for a new retrace.
        {"one copy per retrace", {Pacing::Mode::Retrace, 70}, RetraceSample(9)},
        {"at most 35 a second", {Pacing::Mode::Rate, 35}, 9 * ((SampleRate + 34) / 35)},
        {"unpaced", {Pacing::Mode::Unpaced, 70}, 0},
    };
    for (const Case& c : cases) {
        OfflineShow show(8.0, 40, {}, WithPacing(c.pacing));
        for (int i = 0; i < 10; ++i) gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        EXPECT_EQ(show.Machine().Now(), c.timeForTenCopies) << c.name;
        EXPECT_EQ(show.Machine().Copies(), 10) << c.name;
    }
}

TEST(OfflinePacing, ACopyAfterARetraceHasPassedDoesNotWait) {
    OfflineShow show;
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    show.Machine().AdvanceTo(RetraceSample(3) + 10);
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    EXPECT_EQ(show.Machine().Now(), RetraceSample(3) + 10);
    // The next one waits for retrace 4.
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    EXPECT_EQ(show.Machine().Now(), RetraceSample(4));
}

TEST(OfflineClock, PollsAndIdleTakeOneQuantum) {
    OfflineShow show;
    music::UpdatePlayInfo();
    EXPECT_EQ(show.Machine().Now(), SampleRate / 1000);
    show.Machine().Idle();
    EXPECT_EQ(show.Machine().Now(), 2 * SampleRate / 1000);
}

TEST(OfflineClock, PollingWaitsEndWhereTheSongGetsThere) {
    // 10 rows a second: row 16 of position 0 starts at 1.6 s.
    OfflineShow show(10.0, 4);
    do {
        music::UpdatePlayInfo();
    } while (music::PlayInfo.Row < 16);
    EXPECT_GE(show.Machine().Now(), SampleRate * 16 / 10);
    EXPECT_LT(show.Machine().Now(), SampleRate * 16 / 10 + SampleRate / 100);
}

class Recorder : public OfflineMachine::Observer {
  public:
    void OnRetrace(const OfflineMachine::Retrace& retrace) override {
        retraces.push_back(retrace.index);
        samples.push_back(retrace.sample);
        positions.push_back(retrace.position);
        hashes.push_back(std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(retrace.video), platform::FrameBytes)));
    }
    void OnAudio(std::span<const std::int16_t> interleaved) override {
        audioFrames += static_cast<std::int64_t>(interleaved.size() / 2);
    }
    std::vector<std::int64_t> retraces;
    std::vector<std::int64_t> samples;
    std::vector<PlayPosition> positions;
    std::vector<std::size_t> hashes;
    std::int64_t audioFrames = 0;
};

TEST(OfflineObservers, SeeEveryRetraceAndAllTheAudio) {
    OfflineShow show(8.0, 4);
    Recorder recorder;
    show.Machine().AddObserver(recorder);
    show.Machine().AdvanceTo(2 * SampleRate);
    ASSERT_EQ(recorder.retraces.size(), 140u);  // 70.086 a second
    for (std::size_t i = 0; i < recorder.retraces.size(); ++i) {
        EXPECT_EQ(recorder.retraces[i], static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(recorder.samples[i], RetraceSample(recorder.retraces[i]));
    }
    EXPECT_EQ(recorder.audioFrames, 2 * SampleRate);
    // 8 rows a second: the last retrace before 2 s is in row 15.
    EXPECT_EQ(recorder.positions.back(), (PlayPosition{0, 15}));
}

// A small drawing loop with random pixels, as a scene would run it.
std::vector<std::size_t> RunDrawingLoop(std::uint32_t seed) {
    OfflineMachine::Options options;
    options.seed = seed;
    OfflineShow show(8.0, 4, {}, options);
    Recorder recorder;
    show.Machine().AddObserver(recorder);
    core::Randomize();
    while (music::SongTime() < 40) {
        music::UpdatePlayInfo();
        for (int i = 0; i < 100; ++i)
            core::WorkScreen[core::Random(64000)] = static_cast<std::uint8_t>(core::Random(256));
        gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    }
    return recorder.hashes;
}

TEST(OfflineDeterminism, SameSeedSameFrames) {
    const auto first = RunDrawingLoop(5);
    EXPECT_GT(first.size(), 300u);
    EXPECT_EQ(first, RunDrawingLoop(5));
    EXPECT_NE(first, RunDrawingLoop(6));
}

TEST(ScriptedSong, AdvancesRowsAndLoopsToPositionZero) {
    platform::ScriptedSong song(100.0, 2, {1, 60});  // 480 samples a row
    std::vector<std::int16_t> buffer(2 * 480);
    EXPECT_EQ(song.Position(), (PlayPosition{1, 60}));
    song.Render(buffer.data(), 479);
    EXPECT_EQ(song.Position(), (PlayPosition{1, 60}));
    song.Render(buffer.data(), 1);
    EXPECT_EQ(song.Position(), (PlayPosition{1, 61}));
    for (int i = 0; i < 3; ++i) song.Render(buffer.data(), 480);
    EXPECT_EQ(song.Position(), (PlayPosition{0, 0}));  // after 2 positions: the start again
    EXPECT_EQ(song.SampleOf({1, 62}), 960);            // two rows after the start
}

// SampleOf is the first sample at which Position reports the row, also at
// rates whose rows do not start on whole samples (48000 / 11 samples a row:
// row 121 starts exactly at 528000, where the product rounds low).
TEST(ScriptedSong, SampleOfIsWherePositionFirstReportsTheRow) {
    const double rates[] = {8.0, 11.0, 7.7, 70.086, 102.0};
    std::vector<std::int16_t> buffer(2 * 8192);
    for (double rate : rates) {
        for (int row = 1; row < 10 * 64; ++row) {
            const PlayPosition at{static_cast<std::uint16_t>(row / 64),
                                  static_cast<std::uint16_t>(row % 64)};
            platform::ScriptedSong song(rate, 40);
            const std::int64_t sample = song.SampleOf(at);
            for (std::int64_t left = sample - 1; left > 0;) {
                const std::int64_t now = std::min<std::int64_t>(left, 8192);
                song.Render(buffer.data(), static_cast<std::size_t>(now));
                left -= now;
            }
            ASSERT_NE(song.Position(), at) << rate << " rows/s, row " << row;
            song.Render(buffer.data(), 1);
            ASSERT_EQ(song.Position(), at) << rate << " rows/s, row " << row;
        }
    }
}

// The line a failure box shows is the one written last, to either stream: a
// failure said only on stderr comes after the console's last line (the
// credits), and a console line after it (a song that cannot be played) is
// the failure then.
TEST(MessageLines, TheLastLineIsTheOneWrittenLastToEitherStream) {
    const struct {
        bool toStderr;
        const char* line;
    } written[] = {
        {false, "picture - Fasseri"},
        {true, "qelth: the show ended before the credits scene"},
        {false, "MIDAS Error: File does not exist"},
        {true, "qelth: the show ended before the song time of 300"},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(w.line);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        if (w.toStderr) {
            platform::WriteLineToStderr(w.line);
        } else {
            platform::WriteLineToStdout(w.line);
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Written whole, on its own stream, and noted.
        EXPECT_EQ(w.toStderr ? err : out, std::string(w.line) + "\n");
        EXPECT_EQ(w.toStderr ? out : err, "");
        EXPECT_EQ(platform::LastMessageLine(), w.line);
    }
}

}  // namespace
}  // namespace qelth::testing
