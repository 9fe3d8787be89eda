// The window's sound output on SDL's dummy audio driver (a real device
// thread that takes sound at the device's pace, no sound card needed):
// pausing, cutting and restarting before the device has started must leave
// a device that plays once it starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "live/sound_output.hpp"
#include "platform/machine.hpp"

namespace qelth::testing {
namespace {

using namespace std::chrono_literals;

struct BeforeStartCase {
    const char* name;
    std::function<void(live::SoundOutput&)> controls;
};

void PrintTo(const BeforeStartCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundOutputBeforeStart : public ::testing::TestWithParam<BeforeStartCase> {};

// The machine writes a second of sound after the controls; every write
// must come back (the device takes the sound), and the sound written must
// be heard. A device left holding silence would keep the machine waiting
// for room for ever: the test then stops the output and fails.
TEST_P(SoundOutputBeforeStart, TheDevicePlaysOnceItStarts) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    live::SoundOutput output(std::nullopt);
    ASSERT_EQ(output.OutputName(), "sdl:dummy");
    output.StartAt(0);
    GetParam().controls(output);

    const std::vector<std::int16_t> piece(2 * 480, 1000);
    constexpr int Pieces = platform::SampleRate / 480;
    std::atomic<int> written{0};
    std::thread machine([&] {
        for (int i = 0; i < Pieces; ++i) {
            output.Write(piece, [] {});
            ++written;
        }
    });
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (written < Pieces && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    const int writtenInTime = written;
    output.Stop();
    machine.join();
    ASSERT_EQ(writtenInTime, Pieces) << "the machine waited for a device that took nothing";
    EXPECT_TRUE(output.Started());
    output.Finish();
    const auto drainedBy = std::chrono::steady_clock::now() + 20s;
    while (!output.Drained() && std::chrono::steady_clock::now() < drainedBy)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(output.Drained());
}

INSTANTIATE_TEST_SUITE_P(Controls, SoundOutputBeforeStart,
                         ::testing::Values(BeforeStartCase{"nothing", [](live::SoundOutput&) {}},
                                           BeforeStartCase{"pause_resume",
                                                           [](live::SoundOutput& out) {
                                                               out.Pause();
                                                               out.Resume();
                                                           }},
                                           BeforeStartCase{"cut_restart",
                                                           [](live::SoundOutput& out) {
                                                               out.Cut();
                                                               out.RestartAt(platform::SampleRate);
                                                           }},
                                           BeforeStartCase{"pause_seek_resume",
                                                           [](live::SoundOutput& out) {
                                                               out.Pause();
                                                               out.Cut();
                                                               out.RestartAt(platform::SampleRate);
                                                               out.Resume();
                                                           }},
                                           BeforeStartCase{"pause_step_resume",
                                                           [](live::SoundOutput& out) {
                                                               out.Pause();
                                                               out.Discard();
                                                               out.Resume();
                                                           }}),
                         [](const ::testing::TestParamInfo<BeforeStartCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace qelth::testing
