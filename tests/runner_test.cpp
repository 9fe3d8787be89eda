// The run layer: a run described to run::Runner ends where its description
// says (--until), when an output asks it to stop (before it began too), or
// at a signal, always through ShutDown; and the mixing quality follows
// whether the sound is heard.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "music/midas.hpp"
#include "platform/retrace_clock.hpp"
#include "platform/song_time.hpp"
#include "run/runner.hpp"
#include "tests/module_fixtures.hpp"

namespace qelth::testing {
namespace {

const std::vector<std::string> ShowConsole = {
    "Screwing system...",
    ".Velmora Dustane.zul88.Vor nal ket zim qelth?... ",
    "Uses Midas by Sahara Surfers.",
    "Code    - Halvostin",
    "music   - Quensel",
    "picture - Fasseri",
};

// A scene that waits for ever, as scenes wait: only a stop ends it.
music::midas::MixingQuality qualityInScene{};
void WaitsForever() {
    qualityInScene = music::midas::SetMixingQuality(music::midas::MixingQuality::Normal);
    music::midas::SetMixingQuality(qualityInScene);
    for (;;) platform::Hardware().Idle();
}
constexpr core::Scene Scenes[] = {{"waits", WaitsForever}};

// Notes the retraces it sees, and raises `signal` at retrace `raiseAt`.
class Retraces final : public platform::OfflineMachine::Observer {
  public:
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        last = retrace;
        if (retrace.index == raiseAt) std::raise(SIGINT);
    }
    struct Seen {
        std::int64_t index = 0;
        std::int64_t sample = 0;
        Seen& operator=(const platform::OfflineMachine::Retrace& r) {
            index = r.index;
            sample = r.sample;
            return *this;
        }
    } last;
    std::int64_t raiseAt = -1;
};

class RunnerTest : public ::testing::Test {
  protected:
    RunnerTest() { WriteBytes(folder_.Path() / "song.s3m", PlayableModule(4, 8)); }

    run::Description Describe() const {
        run::Description description;
        description.moduleFile = (folder_.Path() / "song.s3m").string();
        description.scenes = Scenes;
        description.seed = 3;
        description.collectConsole = true;
        return description;
    }

    TempFolder folder_;
};

TEST_F(RunnerTest, UntilEndsTheShowAtTheFirstRetraceAtOrAfterIt) {
    run::Description description = Describe();
    description.until = platform::ParseSongMoment("1.5");
    ASSERT_TRUE(description.until);
    run::Runner runner(description);
    Retraces seen;
    runner.Observe(seen);
    const run::Outcome outcome = runner.Run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.stopped, platform::StopKind::EndShow);
    EXPECT_GE(seen.last.sample, 72'000);
    EXPECT_LT(platform::RetraceSample(seen.last.index - 1), 72'000);
    EXPECT_EQ(runner.Console(), ShowConsole);
}

TEST_F(RunnerTest, AStopAskedForBeforeTheRunRunsNothing) {
    run::Runner runner(Describe());
    Retraces seen;
    runner.Observe(seen);
    runner.RequestStop(platform::StopKind::EndShow);
    const run::Outcome outcome = runner.Run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.stopped, platform::StopKind::EndShow);
    EXPECT_EQ(seen.last.index, 0);
    EXPECT_TRUE(runner.Console().empty());
}

// A signal abandons the run at the next retrace: outputs added after the
// runner's own watch see nothing of it, and the console says nothing more.
TEST_F(RunnerTest, ASignalAbandonsTheRunAtTheNextRetrace) {
    run::Description description = Describe();
    description.interruptible = true;
    run::Runner runner(description);
    Retraces seen;
    seen.raiseAt = 10;
    runner.Observe(seen);
    const run::Outcome outcome = runner.Run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.Interrupted());
    EXPECT_EQ(seen.last.index, 10);
    EXPECT_EQ(runner.Console(), std::vector<std::string>{"Screwing system..."});
}

// The sound is mixed properly only where it is heard or written; the
// quality before the run is back after it.
TEST_F(RunnerTest, TheMixingQualityFollowsWhetherTheSoundIsHeard) {
    using music::midas::MixingQuality;
    const MixingQuality before = music::midas::SetMixingQuality(MixingQuality::Normal);
    for (const bool heard : {true, false}) {
        SCOPED_TRACE(heard ? "heard" : "going nowhere");
        music::midas::SetMixingQuality(heard ? MixingQuality::Cheapest : MixingQuality::Normal);
        const MixingQuality outside = heard ? MixingQuality::Cheapest : MixingQuality::Normal;
        run::Description description = Describe();
        description.soundHeard = heard;
        description.until = platform::ParseSongMoment("0.2");
        run::Runner runner(description);
        EXPECT_EQ(runner.Run().status, 0);
        EXPECT_EQ(qualityInScene, heard ? MixingQuality::Normal : MixingQuality::Cheapest);
        EXPECT_EQ(music::midas::SetMixingQuality(outside), outside);
    }
    music::midas::SetMixingQuality(before);
}

}  // namespace
}  // namespace qelth::testing
