#include "core/driver.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/random.hpp"
#include "core/shared_tables.hpp"
#include "music/midas.hpp"
#include "music/module_control.hpp"
#include "music/module_player.hpp"
#include "music/play_info.hpp"
#include "platform/machine.hpp"

namespace qelth::core {
namespace {

using platform::Hardware;

constexpr std::string_view CreditLines[] = {
    ".Velmora Dustane.zul88.Vor nal ket zim qelth?... ",
    "Uses Midas by Sahara Surfers.",
    "Code    - Halvostin",
    "music   - Quensel",
    "picture - Fasseri",
};

std::uint16_t RefreshPeriod = 0;

// StartUp steps 13..15 and their undoing (ShutDown steps 1..3). Undone by the
// destructor on every path out, so no failure leaves the keyboard vector or
// the retrace timer redirected.
class GraphicsSession {
  public:
    GraphicsSession() {
        savedKeyVector_ = Hardware().SetKeyboardVector(KeyHandler);
        Hardware().SetVideoMode(0x13);
        // The library's code for the retrace timer is ignored, as it always was.
        (void)music::midas::StartRetraceTimer(RefreshPeriod, FrameTick, nullptr, nullptr);
    }
    ~GraphicsSession() { Restore(); }
    GraphicsSession(const GraphicsSession&) = delete;
    GraphicsSession& operator=(const GraphicsSession&) = delete;

  private:
    void Restore() {
        if (restored_) return;
        restored_ = true;
        Hardware().SetKeyboardVector(savedKeyVector_);
        Hardware().SetVideoMode(3);
        music::midas::StopRetraceTimer();
    }
    platform::InterruptRoutine savedKeyVector_ = nullptr;
    bool restored_ = false;
};

struct DemoState {
    std::optional<SharedTables> tables;
    std::optional<GraphicsSession> graphics;
};

void StartUp(DemoState& state, const DriverOptions& options) {
    // The shared state as the program started it, for a show run again in
    // the same process (a seek, a restarted page): no key down, the song at
    // its start.
    for (auto& key : KeyDown) key.store(0, std::memory_order_relaxed);
    music::PlayInfo = {};
    music::SceneStart = 0;
    Hardware().WriteConsoleLine("Screwing system...");
    music::midas::MeasureRefresh(RefreshPeriod);
    music::OpenSound();
    if (options.resume != nullptr) {
        music::PlaySongFile(options.moduleFileName, options.resume->song,
                            options.resume->songSeconds);
    } else {
        music::PlaySongFile(options.moduleFileName);
    }
    Randomize();
    state.tables.emplace();
    LastFrame = 0;
    FrameCount.store(0, std::memory_order_relaxed);
    state.graphics.emplace();
}

// Sets up what the scenes before the first one would have left.
void Resume(const ShowState& resume) {
    music::PlayInfo = {resume.playInfo.position, resume.playInfo.row};
    music::SceneStart = resume.sceneStart;
    LastFrame = resume.lastFrame;
    FrameCount.store(resume.frameCount, std::memory_order_relaxed);
    SetRandomSeed(resume.randomSeed);
    std::uint8_t* const palettes[9] = {PalR,  PalG,   PalB,   FadeR, FadeG,
                                       FadeB, Fade2R, Fade2G, Fade2B};
    for (std::size_t i = 0; i < 9; ++i)
        std::copy(resume.palettes[i].begin(), resume.palettes[i].end(), palettes[i]);
    if (resume.workScreen.size() == FrameBytes)
        std::copy(resume.workScreen.begin(), resume.workScreen.end(), WorkScreen);
    if (resume.auxScreen.size() == FrameBytes)
        std::copy(resume.auxScreen.begin(), resume.auxScreen.end(), AuxScreen);
    for (int i = 0; i < 256; ++i) Hardware().SetDac(static_cast<std::uint8_t>(i), resume.dac[i]);
    if (resume.video.size() == FrameBytes)
        Hardware().CopyToVideo(resume.video.data(), 0, FrameBytes);
}

void ShutDown(DemoState& state) {
    state.graphics.reset();
    music::StopSong();
    music::CloseSound();
    for (std::string_view line : CreditLines) Hardware().WriteConsoleLine(line);
    state.tables.reset();
}

void Trace(const DriverOptions& options, const Scene& scene, const char* event) {
    if (!options.verbose) return;
    std::fprintf(stderr, "qelth: %-9s %-8s at position %u row %u, FrameCount %u\n",
                 std::string(scene.name).c_str(), event, music::PlayInfo.Position,
                 music::PlayInfo.Row,
                 static_cast<unsigned>(FrameCount.load(std::memory_order_relaxed)));
}

}  // namespace

ShowState CaptureShowState() {
    ShowState state;
    state.playInfo = {music::PlayInfo.Position, music::PlayInfo.Row};
    state.song = state.playInfo;
    if (music::SongModule != nullptr) {
        state.song = music::SongModule->Position();
        state.songSeconds = music::SongModule->PositionSeconds();
    }
    state.sceneStart = music::SceneStart;
    state.frameCount = FrameCount.load(std::memory_order_relaxed);
    state.lastFrame = LastFrame;
    state.randomSeed = RandSeed;
    const std::uint8_t* const palettes[9] = {PalR,  PalG,   PalB,   FadeR, FadeG,
                                             FadeB, Fade2R, Fade2G, Fade2B};
    for (std::size_t i = 0; i < 9; ++i) {
        if (palettes[i] != nullptr) std::copy_n(palettes[i], 256, state.palettes[i].begin());
    }
    if (WorkScreen != nullptr) state.workScreen.assign(WorkScreen, WorkScreen + FrameBytes);
    if (AuxScreen != nullptr) state.auxScreen.assign(AuxScreen, AuxScreen + FrameBytes);
    for (int i = 0; i < 256; ++i) state.dac[i] = Hardware().GetDac(static_cast<std::uint8_t>(i));
    const std::uint8_t* video = Hardware().VideoMemory();
    state.video.assign(video, video + FrameBytes);
    return state;
}

namespace {

// The scenes from the first one on, until the last returns, ESC is down
// after one, or `beforeScene` says no.
void RunScenes(std::span<const Scene> scenes, const DriverOptions& options) {
    for (std::size_t i = options.firstScene; i < scenes.size(); ++i) {
        if (options.beforeScene && !options.beforeScene(i)) break;
        Trace(options, scenes[i], "starts");
        try {
            scenes[i].procedure();
        } catch (const platform::RunStopped&) {
            // Stopped where ESC would have ended it: the same line.
            Trace(options, scenes[i], "returns");
            throw;
        }
        Trace(options, scenes[i], "returns");
        const bool last = i + 1 == scenes.size();
        if (!last && KeyDown[EscMakeCode].load(std::memory_order_relaxed) == 1) break;
    }
}

}  // namespace

int RunDemo(std::span<const Scene> scenes, const DriverOptions& options) {
    DemoState state;
    try {
        StartUp(state, options);
        try {
            if (options.resume != nullptr) Resume(*options.resume);
            RunScenes(scenes, options);
        } catch (const platform::RunStopped&) {
            // The machine was asked to end the run: the running scene has
            // unwound (its memory freed on the way), and the show ends here
            // as after ESC.
        }
        ShutDown(state);
        return 0;
    } catch (const music::ProgramExit& exit) {
        // The error exit has written its line and closed the sound system;
        // the state's destructors restore the machine.
        if (music::SongModule != nullptr) {
            music::midas::FreeModule(music::SongModule);
            music::SongModule = nullptr;
        }
        return exit.status;
    } catch (const std::bad_alloc&) {
        // The song stops and the sound system closes as on the way out; the
        // state's destructors put the keyboard vector and the retrace timer
        // back.
        music::midas::Close();
        if (music::SongModule != nullptr) {
            music::midas::FreeModule(music::SongModule);
            music::SongModule = nullptr;
        }
        std::fputs("qelth: out of memory\n", stderr);
        return 1;
    }
}

}  // namespace qelth::core
