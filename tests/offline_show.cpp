/*
 * Resets global keyboard, frame and song state, then connects a machine and a scripted song to it
 * until destruction.
 */
#include "tests/offline_show.hpp"

#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "music/play_info.hpp"

namespace qelth::testing {

OfflineShow::OfflineShow(double rowsPerSecond, int positions, platform::PlayPosition start,
                         platform::OfflineMachine::Options options)
    : machine_(options), song_(rowsPerSecond, positions, start), scope_(machine_) {
    // These globals outlive a show, so an earlier one's values are cleared before the handlers go
    // in.
    for (auto& key : core::KeyDown) key.store(0);
    core::FrameCount.store(0);
    core::LastFrame = 0;
    music::PlayInfo = {};
    music::SceneStart = 0;
    machine_.SetKeyboardVector(core::KeyHandler);
    machine_.StartRetraceTimer(core::FrameTick);
    machine_.AttachSong(&song_);
    machine_.SetVideoMode(0x13);
}

OfflineShow::~OfflineShow() {
    // `song_` is declared after `machine_` and so destroyed first; detaching leaves the machine no
    // dangling pointer.
    machine_.AttachSong(nullptr);
    machine_.StopRetraceTimer();
    machine_.SetKeyboardVector(nullptr);
    for (auto& key : core::KeyDown) key.store(0);
}

void OfflineShow::AdvanceTo(platform::PlayPosition at) {
    // Samples count from the song's start: at 8 rows a second from {0, 0}, {0, 16} is sample
    // 96000.
    machine_.AdvanceTo(song_.SampleOf(at));
}

}  // namespace qelth::testing
