// The live window pacing an offline machine, on SDL's dummy video and audio
// drivers: no screen is needed, but the window's events, the threads and the
// keyboard path are the real ones.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/shared_tables.hpp"
#include "live/live_machine.hpp"
#include "live/timing/frame_timeline.hpp"
#include "music/play_info.hpp"
#include "platform/offline_machine.hpp"
#include "platform/scripted_song.hpp"
#include "run/runner.hpp"
#include "run/show_control.hpp"
#include "scenes/scenes.hpp"
#include "scenes/wave_scope.hpp"
#include "tests/dummy_window.hpp"

namespace qelth::testing {
namespace {

using namespace std::chrono_literals;

class LiveMachineTest : public ::testing::Test {
  protected:
    LiveMachineTest() {
        for (auto& key : core::KeyDown) key.store(0);
    }
    ~LiveMachineTest() override {
        for (auto& key : core::KeyDown) key.store(0);
    }
};

// Waits (a few seconds at most, or `limit`) until `done` holds.
template <typename Condition>
bool WaitFor(Condition done, std::chrono::seconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void CloseWindow() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

// Closing the window holds ESC down for the rest of the show, whether the
// keyboard routine is already in place (StartUp done) or only installed
// afterwards (the window was closed while the song was loading): a held key
// keeps sending its make code, so the routine sees it once it is installed.
TEST_F(LiveMachineTest, ClosingTheWindowHoldsEscForTheKeyboardRoutine) {
    struct Case {
        const char* name;
        bool installedBeforeClosing;
    };
    const Case cases[] = {
        {"routine installed, then the window closed", true},
        {"window closed, then the routine installed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DummyWindow window;
        ASSERT_TRUE(window.Opened()) << window.Error();
        platform::OfflineMachine& offline = window.Machine();
        for (auto& key : core::KeyDown) key.store(0);
        bool portSawEsc = false;
        bool escDown = false;
        const int status = window.Window().Run([&] {
            if (c.installedBeforeClosing) offline.SetKeyboardVector(core::KeyHandler);
            CloseWindow();
            portSawEsc = WaitFor([&] {
                offline.Idle();
                return offline.ReadKeyboardPort() == core::EscMakeCode;
            });
            if (!c.installedBeforeClosing) offline.SetKeyboardVector(core::KeyHandler);
            escDown = core::KeyDown[core::EscMakeCode].load() == 1;
            offline.SetKeyboardVector(nullptr);
            return 7;
        });
        EXPECT_EQ(status, 7);
        EXPECT_TRUE(portSawEsc);
        EXPECT_TRUE(escDown);
    }
}

// A retrace routine that takes its time: the test stops the timer while a
// call is under way.
std::atomic<bool> tickUnderWay{false};
std::atomic<int> ticksDone{0};
void SlowTick() {
    tickUnderWay = true;
    std::this_thread::sleep_for(30ms);
    ++ticksDone;
}

// Once StopRetraceTimer has returned the routine runs no more, not even the
// end of a call that was under way (ShutDown relies on FrameCount standing
// still from there on).
TEST_F(LiveMachineTest, NoRetraceRoutineRunsAfterTheTimerIsStopped) {
    DummyWindow window;
    ASSERT_TRUE(window.Opened()) << window.Error();
    platform::OfflineMachine& offline = window.Machine();
    tickUnderWay = false;
    ticksDone = 0;
    int atStop = -1;
    bool sawATick = false;
    window.Window().Run([&] {
        offline.StartRetraceTimer(SlowTick);
        sawATick = WaitFor([&] {
            offline.Idle();
            return tickUnderWay.load();
        });
        offline.StopRetraceTimer();
        atStop = ticksDone.load();
        std::this_thread::sleep_for(100ms);
        return 0;
    });
    ASSERT_TRUE(sawATick);
    EXPECT_EQ(ticksDone.load(), atStop);
}

std::atomic<int> ticks{0};
void CountTick() {
    ++ticks;
}

// The sound device going away (unplugged) stops its callback and with it the
// music clock; the show must go on silently on the same clock, or every wait
// for the next retrace would hang, window close and ESC included. The test
// stops the dummy device's callback (the first device SDL opens is number 2)
// and reports it removed.
TEST_F(LiveMachineTest, TheClockGoesOnWhenTheSoundDeviceIsRemoved) {
    DummyWindow window;
    ASSERT_TRUE(window.Opened()) << window.Error();
    platform::OfflineMachine& offline = window.Machine();
    ticks = 0;
    bool running = false;
    bool goesOn = false;
    window.Window().Run([&] {
        offline.StartRetraceTimer(CountTick);
        running = WaitFor([&] {
            offline.Idle();
            return ticks.load() >= 3;
        });
        constexpr SDL_AudioDeviceID FirstDevice = 2;
        SDL_PauseAudioDevice(FirstDevice, 1);
        SDL_Event event{};
        event.type = SDL_AUDIODEVICEREMOVED;
        event.adevice.which = FirstDevice;
        event.adevice.iscapture = 0;
        SDL_PushEvent(&event);
        const int before = ticks.load();
        goesOn = WaitFor([&] {
            offline.Idle();
            return ticks.load() >= before + 20;
        });
        offline.StopRetraceTimer();
        return 0;
    });
    EXPECT_TRUE(running);
    EXPECT_TRUE(goesOn);
}

// A picture through its DAC, as a number.
std::uint64_t FrameHash(const std::uint8_t* picture, const platform::DacTable& dac) {
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (std::size_t i = 0; i < platform::FrameBytes; ++i) mix(picture[i]);
    for (const platform::DacColor& color : dac) {
        mix(color.red);
        mix(color.green);
        mix(color.blue);
    }
    return hash;
}

// The wave scope scene on `machine` over a fast scripted song (about three
// seconds of show), set up as StartUp leaves things.
void RunWaveScope(platform::Machine& machine) {
    platform::ScriptedSong song(48.0, 12, {2, 0});
    for (auto& key : core::KeyDown) key.store(0);
    core::FrameCount.store(0);
    core::LastFrame = 0;
    music::PlayInfo = {};
    music::SceneStart = 0;
    scenes::DimRow = 0;
    core::SharedTables tables;
    machine.SetKeyboardVector(core::KeyHandler);
    machine.StartRetraceTimer(core::FrameTick);
    machine.AttachSong(&song);
    machine.SetVideoMode(0x13);
    scenes::WaveScopeScene();
    machine.AttachSong(nullptr);
    machine.StopRetraceTimer();
    machine.SetKeyboardVector(nullptr);
}

// Records the pictures of every retrace where picture or DAC changed.
class RetraceLog final : public platform::OfflineMachine::Observer {
  public:
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        const std::uint64_t hash = FrameHash(retrace.video, retrace.dac);
        if (!frames.empty() && frames.rbegin()->second == hash) return;
        frames[retrace.sample] = hash;
    }
    std::map<std::int64_t, std::uint64_t> frames;  // retrace sample -> picture
};

// The window shows the offline machine's frames: for the same seed every
// frame it presents is one the offline machine made at the same retrace, in
// order, none seen more than half a refresh before its retrace is heard.
TEST_F(LiveMachineTest, PresentsTheOfflineMachinesFramesWhenTheyAreHeard) {
    constexpr std::uint32_t Seed = 1234;
    platform::OfflineMachine::Options offlineOptions;
    offlineOptions.seed = Seed;
    RetraceLog offline;
    {
        platform::OfflineMachine machine(offlineOptions);
        machine.AddObserver(offline);
        platform::MachineScope scope(machine);
        RunWaveScope(machine);
    }
    ASSERT_GT(offline.frames.size(), 100u);

    using Present = live::LiveMachine::Options::Present;
    for (const Present present : {Present::VSync, Present::Immediate}) {
        SCOPED_TRACE(present == Present::VSync ? "vsync" : "immediate");
        struct Shown {
            std::int64_t sample;
            std::uint64_t hash;
            std::int64_t heard;
        };
        std::vector<Shown> shown;
        live::LiveMachine::Options options;
        options.present = present;
        options.presented = [&](const live::TimelineFrame& frame, std::int64_t heard) {
            shown.push_back({frame.sample, FrameHash(frame.picture.data(), frame.dac), heard});
        };
        DummyWindow window(options, offlineOptions);
        ASSERT_TRUE(window.Opened()) << window.Error();
        live::LiveMachine& machine = window.Window();
        machine.Run([&] {
            RunWaveScope(window.Machine());
            return 0;
        });
        // The dummy display refreshes at 60 Hz, as a virtual display.
        const std::int64_t halfRefresh = platform::SampleRate / 120;
        ASSERT_GT(shown.size(), 100u);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE("shown frame " + std::to_string(i));
            const auto made = offline.frames.find(shown[i].sample);
            ASSERT_NE(made, offline.frames.end()) << "no offline frame at " << shown[i].sample;
            EXPECT_EQ(made->second, shown[i].hash);
            if (i > 0) {
                EXPECT_GT(shown[i].sample, shown[i - 1].sample);
            }
            EXPECT_GE(shown[i].heard - shown[i].sample, -halfRefresh);
        }
        const std::optional<std::string> stats = machine.StatsLine();
        ASSERT_TRUE(stats);
        EXPECT_NE(stats->find(" repeats=0 "), std::string::npos) << *stats;
        EXPECT_NE(stats->find(present == Present::VSync ? "present=vsync" : "present=immediate"),
                  std::string::npos)
            << *stats;
    }
}

void PressKey(SDL_Scancode code) {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = code;
        SDL_PushEvent(&event);
    }
}

// The window's show keys drive the show's control, on the real show near its
// end: Space pauses (no new picture while paused, the sound holds and the
// clock stands), '.' and ',' step, Right seeks 5 s on while paused, and ESC
// while paused goes on and ends the show as ever, with its seeks counted.
TEST_F(LiveMachineTest, TheShowKeysPauseStepSeekAndEndAPausedShow) {
    run::Description show;
    show.moduleFile = QELTH_SONG_FILE;
    show.seed = 1;
    show.soundHeard = true;
    show.collectConsole = true;
    show.start.at = platform::SongMoment{};
    show.start.at->sample = 266 * platform::SampleRate;
    run::ShowControl control(show);
    std::mutex mutex;
    std::vector<std::int64_t> presented;  // the samples of the pictures shown
    live::LiveMachine::Options options;
    options.presented = [&](const live::TimelineFrame& frame, std::int64_t) {
        std::lock_guard lock(mutex);
        presented.push_back(frame.sample);
    };
    std::string error;
    std::unique_ptr<live::LiveMachine> window = DummyWindow::Open(options, error);
    ASSERT_NE(window, nullptr) << error;
    window->Control(control);
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return presented.size();
    };
    const auto last = [&] {
        std::lock_guard lock(mutex);
        return presented.empty() ? std::int64_t{-1} : presented.back();
    };
    const auto settle = [&] {
        const bool settled = WaitFor([&] { return control.Settled(); }, 30s);
        std::this_thread::sleep_for(200ms);  // the picture it settled on reaches the screen
        return settled;
    };
    struct Seen {
        bool shown = false, paused = false, stepped = false, steppedBack = false, sought = false;
        std::size_t duringPause = 0, afterPause = 0;
        std::int64_t pausedAt = 0, stepTo = 0, backTo = 0, seekFrom = 0, seekTo = 0;
    } seen;
    std::thread keys([&] {
        // The quiet run to the start takes a while in a sanitizer's build.
        seen.shown = WaitFor([&] { return count() > 20; }, 60s);
        PressKey(SDL_SCANCODE_SPACE);
        seen.paused = settle();
        seen.pausedAt = last();
        seen.duringPause = count();
        std::this_thread::sleep_for(500ms);
        seen.afterPause = count();
        PressKey(SDL_SCANCODE_PERIOD);
        seen.stepped = settle();
        seen.stepTo = last();
        PressKey(SDL_SCANCODE_COMMA);
        seen.steppedBack = settle();
        seen.backTo = last();
        seen.seekFrom = control.ShownSample();
        PressKey(SDL_SCANCODE_RIGHT);
        seen.sought = WaitFor([&] { return control.Seeks() == 1 && control.Settled(); }, 30s);
        std::this_thread::sleep_for(300ms);
        seen.seekTo = last();
        PressKey(SDL_SCANCODE_ESCAPE);
    });
    const int status = window->Run([&] {
        return control
            .Play([&](run::Runner& run) {
                window->Bind(run.Machine());
                run.Observe(window->Observer());
                control.HandOnTo(&window->Pacer());
            })
            .status;
    });
    keys.join();
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(seen.shown);
    ASSERT_TRUE(seen.paused);
    EXPECT_EQ(seen.afterPause, seen.duringPause);  // nothing new while paused
    ASSERT_TRUE(seen.stepped);
    EXPECT_GT(seen.stepTo, seen.pausedAt);
    ASSERT_TRUE(seen.steppedBack);
    EXPECT_LT(seen.backTo, seen.stepTo);
    ASSERT_TRUE(seen.sought);
    // The first retrace at or after 5 s on from the one shown.
    EXPECT_GE(seen.seekTo, seen.seekFrom + 5 * platform::SampleRate);
    EXPECT_LT(seen.seekTo, seen.seekFrom + 5 * platform::SampleRate + platform::SampleRate / 70);
    const std::optional<std::string> stats = window->StatsLine();
    ASSERT_TRUE(stats);
    // Two seeks: the step back and Right.
    EXPECT_NE(stats->find(" seeks=2 "), std::string::npos) << *stats;
    EXPECT_EQ(stats->find(" seek_max_ms=0.0 "), std::string::npos) << *stats;
    EXPECT_NE(stats->find(" repeats=0 "), std::string::npos) << *stats;
}

// Closing the window while paused goes on and holds ESC, as closing it does
// while playing: the show ends with its credits.
TEST_F(LiveMachineTest, ClosingAPausedWindowEndsTheShow) {
    run::Description show;
    show.moduleFile = QELTH_SONG_FILE;
    show.seed = 1;
    show.soundHeard = true;
    show.collectConsole = true;
    show.start.at = platform::SongMoment{};
    show.start.at->sample = 270 * platform::SampleRate;
    run::ShowControl control(show);
    std::string error;
    std::unique_ptr<live::LiveMachine> window = DummyWindow::Open({}, error);
    ASSERT_NE(window, nullptr) << error;
    window->Control(control);
    std::atomic<bool> ended{false};
    bool paused = false;
    bool unstuck = false;
    std::thread keys([&] {
        WaitFor([&] { return control.ShownRetrace() > 0; }, 60s);
        PressKey(SDL_SCANCODE_SPACE);
        paused = WaitFor([&] { return control.Settled(); }, 30s);
        CloseWindow();
        // A show left paused would never end: go on after a while, and say so.
        for (int i = 0; i < 200 && !ended; ++i) std::this_thread::sleep_for(100ms);
        if (!ended) {
            unstuck = true;
            control.Resume();
        }
    });
    const int status = window->Run([&] {
        const int played = control
                               .Play([&](run::Runner& run) {
                                   window->Bind(run.Machine());
                                   run.Observe(window->Observer());
                                   control.HandOnTo(&window->Pacer());
                               })
                               .status;
        ended = true;
        return played;
    });
    keys.join();
    EXPECT_TRUE(paused);
    EXPECT_FALSE(unstuck) << "the paused show did not end when its window closed";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qelth::testing
