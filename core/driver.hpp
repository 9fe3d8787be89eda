// The program's main line: StartUp, the scene sequence with its ESC tests,
// and ShutDown with the credit lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/machine.hpp"

namespace qelth::core {

struct Scene {
    std::string_view name;  // short name, e.g. "title"
    void (*procedure)();
};

// What the scenes before a given one leave behind in a full run: the song's
// play position, the frame clock, the random generator, the shared palettes
// and screens, the DAC and the visible frame. A show that starts at a later
// scene sets all of it up before that scene, so the scene runs as it would
// in the whole show.
struct ShowState {
    platform::PlayPosition playInfo{};  // the play position the last UpdatePlayInfo read
    platform::PlayPosition song{};      // where the player itself is
    double songSeconds = -1.0;          // its song time (-1: unknown)
    std::uint16_t sceneStart = 0;
    std::uint16_t frameCount = 0;
    std::uint16_t lastFrame = 0;
    std::uint32_t randomSeed = 0;
    std::array<std::array<std::uint8_t, 256>, 9> palettes{};  // PalR..Fade2B
    std::vector<std::uint8_t> workScreen;
    std::vector<std::uint8_t> auxScreen;
    std::array<platform::DacColor, 256> dac{};
    std::vector<std::uint8_t> video;
    friend bool operator==(const ShowState&, const ShowState&) = default;
};

// Reads the state above from the running show (between StartUp and
// ShutDown) and the installed machine.
ShowState CaptureShowState();

struct DriverOptions {
    std::string_view moduleFileName = "exel.s3m";
    // One line on stderr as each scene starts and returns.
    bool verbose = false;
    // Index of the first scene to run. With `resume`, the song starts at its
    // play position and the state it holds is set up right after StartUp.
    std::size_t firstScene = 0;
    const ShowState* resume = nullptr;
    // Called before each scene with its index; returning false ends the show
    // there (ShutDown follows as after ESC).
    std::function<bool(std::size_t)> beforeScene;
};

// Runs the whole show on the installed machine and returns the exit status:
// 0 after the last scene, ESC or a stop the machine was asked for, 1 after a
// music failure (whose line the music layer has already written).
//
// The one way a run ends early: an output asks the offline machine to stop
// (platform::OfflineMachine::RequestStop); the machine throws
// platform::RunStopped from its next call that would let time pass; the
// running scene unwinds (RAII frees what it holds) to here, and ShutDown
// follows as after ESC. Nothing else is thrown through the scenes but the
// music layer's error exits, caught here too. Front-ends do not call this:
// they describe a run to run::Runner (run/runner.hpp).
int RunDemo(std::span<const Scene> scenes, const DriverOptions& options = {});

}  // namespace qelth::core
