// Test fixture: the offline machine with a scripted song, the shared tables,
// FrameTick on the retrace timer and KeyHandler on the keyboard vector: the
// state StartUp leaves, without a module file. Scenes can run on it directly.
#pragma once

#include <cstdint>

#include "core/shared_tables.hpp"
#include "platform/offline_machine.hpp"
#include "platform/scripted_song.hpp"

namespace qelth::testing {

class OfflineShow {
  public:
    // `rowsPerSecond` rows a second through `positions` order positions,
    // starting at `start`. 8 rows a second is a typical tracker tempo.
    explicit OfflineShow(double rowsPerSecond = 8.0, int positions = 40,
                         platform::PlayPosition start = {},
                         platform::OfflineMachine::Options options = {});
    ~OfflineShow();
    OfflineShow(const OfflineShow&) = delete;
    OfflineShow& operator=(const OfflineShow&) = delete;

    platform::OfflineMachine& Machine() { return machine_; }
    platform::ScriptedSong& Song() { return song_; }

    // Lets the song run to `at` (for tests that start a scene mid-song).
    void AdvanceTo(platform::PlayPosition at);
    // Presses ESC (make code 1) and keeps it held.
    void PressEsc() { machine_.DeliverScanCode(1); }

  private:
    platform::OfflineMachine machine_;
    platform::ScriptedSong song_;
    platform::MachineScope scope_;
    core::SharedTables tables_;
};

}  // namespace qelth::testing
