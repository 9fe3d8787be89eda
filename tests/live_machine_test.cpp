// The live machine on SDL's dummy video and audio drivers: no screen is
// needed, but the window's events, the threads and the keyboard path are
// the real ones.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/keyboard.hpp"
#include "live/live_machine.hpp"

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
        platform::MachineScope scope(*machine);
        for (auto& key : core::KeyDown) key.store(0);
        bool portSawEsc = false;
        bool escDown = false;
        const int status = machine->Run([&] {
            if (c.installedBeforeClosing) machine->SetKeyboardVector(core::KeyHandler);
            CloseWindow();
            portSawEsc = WaitFor([&] {
                machine->Idle();
                return machine->ReadKeyboardPort() == core::EscMakeCode;
            });
            if (!c.installedBeforeClosing) machine->SetKeyboardVector(core::KeyHandler);
            escDown = core::KeyDown[core::EscMakeCode].load() == 1;
            machine->SetKeyboardVector(nullptr);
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
    platform::MachineScope scope(*machine);
    tickUnderWay = false;
    ticksDone = 0;
    int atStop = -1;
    bool sawATick = false;
    machine->Run([&] {
        machine->StartRetraceTimer(SlowTick);
        sawATick = WaitFor([&] {
            machine->Idle();
            return tickUnderWay.load();
        });
        machine->StopRetraceTimer();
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
    platform::MachineScope scope(*machine);
    ticks = 0;
    bool running = false;
    bool goesOn = false;
    machine->Run([&] {
        machine->StartRetraceTimer(CountTick);
        running = WaitFor([&] {
            machine->Idle();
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
            machine->Idle();
            return ticks.load() >= before + 20;
        });
        machine->StopRetraceTimer();
        return 0;
    });
    EXPECT_TRUE(running);
    EXPECT_TRUE(goesOn);
}

}  // namespace
}  // namespace qelth::testing
