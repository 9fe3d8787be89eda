// Pausing, seeking and stepping on the offline machine, without a window:
// whatever the commands, every retrace the outputs see is the full show's
// retrace of the same number.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/frame_hash.hpp"
#include "platform/retrace_clock.hpp"
#include "run/parked_states.hpp"
#include "run/runner.hpp"
#include "run/show_control.hpp"

namespace qelth::testing {
namespace {

using Retrace = platform::OfflineMachine::Retrace;

struct Seen {
    std::int64_t index;
    std::string line;
    std::uint64_t picture;
};

// The outputs' view, with a script run at each retrace on the show's thread.
class Watcher final : public platform::OfflineMachine::Observer {
  public:
    std::function<void(const Retrace&, platform::OfflineMachine&)> script;
    platform::OfflineMachine* machine = nullptr;
    std::vector<Seen> seen;
    std::atomic<std::int64_t> count{0};
    void OnRetrace(const Retrace& retrace) override {
        seen.push_back(
            {retrace.index, platform::FrameHashLine(retrace), run::ShownPictureHash(retrace)});
        ++count;
        if (script) script(retrace, *machine);
    }
};

run::Description Show() {
    run::Description description;
    description.moduleFile = QELTH_SONG_FILE;
    description.seed = 1;
    description.collectConsole = true;
    return description;
}

// The full show, once: its lines and pictures by retrace number, and its
// parked states.
struct FullShow {
    std::vector<Seen> retraces;
    run::ParkedShow parked;
};

const FullShow& Full() {
    static const FullShow full = [] {
        FullShow made;
        run::Runner runner(Show());
        Watcher watcher;
        runner.Observe(watcher);
        EXPECT_EQ(runner.Run().status, 0);
        made.retraces = std::move(watcher.seen);
        run::ShowEnd end;
        EXPECT_EQ(
            run::ParkShow(
                {}, QELTH_SONG_FILE, {}, 1,
                [&](const run::ParkedState& state) { made.parked.scenes.push_back(state); }, end),
            0);
        made.parked.end = end;
        return made;
    }();
    return full;
}

platform::SongMoment AtSample(std::int64_t sample) {
    platform::SongMoment at;
    at.sample = sample;
    return at;
}

// Plays the show under the control and checks that every retrace seen is
// the full show's.
std::vector<Seen> Play(run::ShowControl& control, Watcher& watcher) {
    const run::Outcome outcome = control.Play([&](run::Runner& runner) {
        watcher.machine = &runner.Machine();
        runner.Observe(watcher);
    });
    EXPECT_EQ(outcome.status, 0);
    const std::vector<Seen>& full = Full().retraces;
    for (const Seen& seen : watcher.seen) {
        EXPECT_GE(seen.index, 1);
        EXPECT_LE(seen.index, static_cast<std::int64_t>(full.size()));
        if (seen.index < 1 || seen.index > static_cast<std::int64_t>(full.size())) break;
        EXPECT_EQ(seen.line, full[static_cast<std::size_t>(seen.index - 1)].line);
    }
    return watcher.seen;
}

std::int64_t FirstAtOrAfter(std::int64_t sample) {
    std::int64_t first = platform::RetracesBy(sample);
    if (platform::RetraceSample(first) < sample) ++first;
    return first;
}

// The fire's still credits picture: 537 retraces alike from 17229 on.
constexpr std::int64_t StillFirst = 17229;

TEST(ShowControl, PauseStopsVirtualTimeAndResumeGoesOnAsWithoutIt) {
    run::Description show = Show();
    show.start.at = AtSample(platform::RetraceSample(18000));
    run::ShowControl control(show, Full().parked);
    Watcher watcher;
    std::thread resumer;
    std::int64_t duringPause = -1, afterWait = -1;
    watcher.script = [&](const Retrace& retrace, platform::OfflineMachine&) {
        if (retrace.index != 18100) return;
        control.Pause();
        resumer = std::thread([&] {
            duringPause = watcher.count.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            afterWait = watcher.count.load();
            control.Resume();
        });
    };
    const std::vector<Seen> seen = Play(control, watcher);
    resumer.join();
    EXPECT_EQ(duringPause, afterWait);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().index, 18000);
    // Every retrace from the start to the show's end, once.
    EXPECT_EQ(seen.size(), Full().retraces.size() - 18000 + 1);
    EXPECT_EQ(control.Seeks(), 0u);
}

// A front-end on the show's own thread (the page): while paused the control
// calls its wait, which takes the commands, and no time moves meanwhile.
TEST(ShowControl, PausedOnTheShowsOwnThreadWaitsInTheFrontEndsWait) {
    run::Description show = Show();
    show.start.at = AtSample(platform::RetraceSample(18000));
    run::ShowControl control(show, Full().parked);
    Watcher watcher;
    int waits = 0;
    std::int64_t seenWhenPaused = -1;
    control.WaitWhilePausedWith([&] {
        if (waits++ == 0) seenWhenPaused = watcher.count.load();
        EXPECT_EQ(watcher.count.load(), seenWhenPaused);
        if (waits == 5) control.Resume();
    });
    watcher.script = [&](const Retrace& retrace, platform::OfflineMachine&) {
        if (retrace.index == 18100) control.Pause();
    };
    const std::vector<Seen> seen = Play(control, watcher);
    EXPECT_EQ(waits, 5);
    EXPECT_EQ(seenWhenPaused, 18100 - 18000 + 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.size(), Full().retraces.size() - 18000 + 1);
}

TEST(ShowControl, SeekBackThenForwardGivesTheFullShowsFrames) {
    run::Description show = Show();
    show.start.at = AtSample(platform::RetraceSample(16000));
    run::ShowControl control(show, Full().parked);
    Watcher watcher;
    int step = 0;
    watcher.script = [&](const Retrace& retrace, platform::OfflineMachine& machine) {
        if (step == 0 && retrace.index == 16100) {
            // ESC down just before the seek: the scene after it does not end.
            machine.DeliverScanCode(1);
            control.SeekBy(-30 * platform::SampleRate);  // back into the light rays
            ++step;
        } else if (step == 1 && retrace.index == 14100) {
            control.SeekTo(AtSample(platform::RetraceSample(18500)));
            ++step;
        } else if (step == 2 && retrace.index == 18600) {
            control.PreviousScene();  // well into the end scene: its start
            ++step;
        }
    };
    const std::vector<Seen> seen = Play(control, watcher);
    EXPECT_EQ(control.Seeks(), 3u);
    // The runs seen: 16000.., 14000.. (30 s back from 16100's time), 18500..,
    // the end scene's start.. the show's end.
    std::vector<std::int64_t> firsts;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (i == 0 || seen[i].index != seen[i - 1].index + 1) firsts.push_back(seen[i].index);
    }
    ASSERT_EQ(firsts.size(), 4u);
    EXPECT_EQ(firsts[0], 16000);
    // The outputs see a retrace before the control does: 30 s back from the
    // retrace before.
    EXPECT_EQ(firsts[1],
              FirstAtOrAfter(platform::RetraceSample(16099) - 30 * platform::SampleRate));
    EXPECT_EQ(firsts[2], 18500);
    EXPECT_EQ(firsts[3], FirstAtOrAfter(Full().parked.scenes.back().sample));
    EXPECT_EQ(seen.back().index, static_cast<std::int64_t>(Full().retraces.size()));
}

// The next retrace after `index` whose picture differs from its one, and the
// previous.
std::int64_t NextDifferent(std::int64_t index, int direction) {
    const std::vector<Seen>& full = Full().retraces;
    const std::uint64_t picture = full[static_cast<std::size_t>(index - 1)].picture;
    for (std::int64_t i = index + direction; i >= 1 && i <= static_cast<std::int64_t>(full.size());
         i += direction) {
        if (full[static_cast<std::size_t>(i - 1)].picture != picture) return i;
    }
    return 0;
}

TEST(ShowControl, FrameStepsLandOnTheNextAndPreviousPictureThatDiffers) {
    run::Description show = Show();
    show.start.at = AtSample(platform::RetraceSample(StillFirst - 40));
    run::ShowControl control(show, Full().parked);
    Watcher watcher;
    std::vector<std::int64_t> landed;
    std::thread stepper;
    bool started = false;
    watcher.script = [&](const Retrace& retrace, platform::OfflineMachine&) {
        if (retrace.index != StillFirst + 100 || std::exchange(started, true)) return;
        control.Pause();
        stepper = std::thread([&] {
            auto settle = [&] {
                while (!control.Settled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                landed.push_back(control.ShownRetrace());
            };
            // The control sees the retrace after the outputs do.
            while (control.ShownRetrace() != StillFirst + 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            settle();
            control.StepForward();  // to the still's end
            settle();
            control.StepBack();  // into the still again
            settle();
            control.StepBack();  // before the still
            settle();
            control.StepForward();
            settle();
            control.Resume();
        });
    };
    Play(control, watcher);
    stepper.join();
    const std::int64_t afterStill = NextDifferent(StillFirst + 100, 1);
    ASSERT_GT(afterStill, StillFirst + 500);
    const std::int64_t lastOfStill = afterStill - 1;
    const std::int64_t beforeStill = NextDifferent(lastOfStill, -1);
    ASSERT_EQ(landed.size(), 5u);
    EXPECT_EQ(landed[0], StillFirst + 100);
    EXPECT_EQ(landed[1], afterStill);
    EXPECT_EQ(landed[2], lastOfStill);
    EXPECT_EQ(landed[3], beforeStill);
    EXPECT_EQ(landed[4], NextDifferent(beforeStill, 1));
}

// A front-end learns whether a command asked for anything: a scene not
// parked yet cannot be sought, and steps are only for a paused show.
TEST(ShowControl, CommandsSayWhetherTheyAskedForAnything) {
    run::ShowControl unparked(Show());
    EXPECT_FALSE(unparked.NextScene());
    EXPECT_FALSE(unparked.StepForward());
    EXPECT_FALSE(unparked.StepBack());
    EXPECT_TRUE(unparked.Parked().scenes.empty());
    unparked.Pause();
    EXPECT_TRUE(unparked.StepForward());

    run::ShowControl parked(Show(), Full().parked);
    EXPECT_EQ(parked.Parked().scenes.size(), Full().parked.scenes.size());
    const run::ShowControl::Landmarks landmarks = parked.KnownLandmarks();
    ASSERT_EQ(landmarks.sceneStarts.size(), Full().parked.scenes.size());
    EXPECT_EQ(landmarks.sceneStarts.back().first, Full().parked.scenes.back().scene);
    EXPECT_EQ(landmarks.sceneStarts.back().second, Full().parked.scenes.back().sample);
    EXPECT_EQ(landmarks.end, Full().parked.end->sample);
    EXPECT_EQ(unparked.KnownLandmarks().end, 0);
    EXPECT_TRUE(parked.NextScene());
    EXPECT_TRUE(parked.PreviousScene());
    EXPECT_TRUE(parked.SeekBy(5 * platform::SampleRate));
    EXPECT_TRUE(parked.SeekTo(AtSample(0)));
    EXPECT_EQ(parked.Seeks(), 0u);  // counted as each is made
}

}  // namespace
}  // namespace qelth::testing
