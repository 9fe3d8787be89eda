#include "core/driver.hpp"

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
        if (int error = music::midas::StartRetraceTimer(RefreshPeriod, FrameTick, nullptr, nullptr)) {
            Restore();
            music::midas::ErrorExit(error);
        }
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
    Hardware().WriteConsoleLine("Screwing system...");
    music::midas::MeasureRefresh(RefreshPeriod);
    music::OpenSound();
    music::PlaySongFile(options.moduleFileName);
    Randomize();
    state.tables.emplace();
    LastFrame = 0;
    FrameCount.store(0, std::memory_order_relaxed);
    state.graphics.emplace();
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
                 std::string(scene.name).c_str(), event, music::PlayInfo.Position, music::PlayInfo.Row,
                 static_cast<unsigned>(FrameCount.load(std::memory_order_relaxed)));
}

}  // namespace

int RunDemo(std::span<const Scene> scenes, const DriverOptions& options) {
    DemoState state;
    try {
        StartUp(state, options);
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            Trace(options, scenes[i], "starts");
            scenes[i].procedure();
            Trace(options, scenes[i], "returns");
            const bool last = i + 1 == scenes.size();
            if (!last && KeyDown[EscMakeCode].load(std::memory_order_relaxed) == 1) break;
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
        // Unwinding has put the keyboard vector and the retrace timer back.
        std::fputs("qelth: out of memory\n", stderr);
        return 1;
    }
}

}  // namespace qelth::core
