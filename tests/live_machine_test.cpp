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
#include "scenes/scenes.hpp"
#include "scenes/wave_scope.hpp"

namespace qelth::testing {
namespace {

using namespace std::chrono_literals;

class LiveMachineTest : public ::testing::Test {
  protected:
    LiveMachineTest() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (auto& key : core::KeyDown) key.store(0);
    }
    ~LiveMachineTest() override {
        for (auto& key : core::KeyDown) key.store(0);
    }
};

// Waits (a few seconds at most) until `done` holds.
template <typename Condition>
bool WaitFor(Condition done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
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
        std::string error;
        std::unique_ptr<live::LiveMachine> machine =
            live::LiveMachine::Open(live::LiveMachine::Options{}, error);
        ASSERT_NE(machine, nullptr) << error;
        platform::OfflineMachine offline;
        machine->Attach(offline);
        platform::MachineScope scope(offline);
        for (auto& key : core::KeyDown) key.store(0);
        bool portSawEsc = false;
        bool escDown = false;
        const int status = machine->Run([&] {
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
    std::string error;
    std::unique_ptr<live::LiveMachine> machine =
        live::LiveMachine::Open(live::LiveMachine::Options{}, error);
    ASSERT_NE(machine, nullptr) << error;
    platform::OfflineMachine offline;
    machine->Attach(offline);
    platform::MachineScope scope(offline);
    tickUnderWay = false;
    ticksDone = 0;
    int atStop = -1;
    bool sawATick = false;
    machine->Run([&] {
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
    std::string error;
    std::unique_ptr<live::LiveMachine> machine =
        live::LiveMachine::Open(live::LiveMachine::Options{}, error);
    ASSERT_NE(machine, nullptr) << error;
    platform::OfflineMachine offline;
    machine->Attach(offline);
    platform::MachineScope scope(offline);
    ticks = 0;
    bool running = false;
    bool goesOn = false;
    machine->Run([&] {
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
        std::string error;
        std::unique_ptr<live::LiveMachine> machine = live::LiveMachine::Open(options, error);
        ASSERT_NE(machine, nullptr) << error;
        {
            platform::OfflineMachine paced(offlineOptions);
            machine->Attach(paced);
            platform::MachineScope scope(paced);
            machine->Run([&] {
                RunWaveScope(paced);
                return 0;
            });
        }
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
        const std::optional<std::string> stats = machine->StatsLine();
        ASSERT_TRUE(stats);
        EXPECT_NE(stats->find(" repeats=0 "), std::string::npos) << *stats;
        EXPECT_NE(stats->find(present == Present::VSync ? "present=vsync" : "present=immediate"),
                  std::string::npos)
            << *stats;
    }
}

}  // namespace
}  // namespace qelth::testing
