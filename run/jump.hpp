// The scene jump: running the show quietly up to a later scene to find what
// a full run has there (the state it parks, the music time), so a run can
// start at that scene as the full run reaches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/driver.hpp"
#include "platform/machine.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::run {

// The outcome of running the show up to a scene.
struct SceneStart {
    std::optional<core::ShowState> state;             // nothing when the show never reached it
    std::int64_t sample = 0;                          // the music time there
    platform::OfflineMachine::CopyPacing copyPacing;  // where the pacing of copies stood
    int status = 0;                                   // the run's exit status (a music failure: 1)
};

// Runs the show quietly on an offline machine with the same module, pacing
// and seed until scene `index` is about to start, and returns what the full
// run has at that point.
SceneStart FindSceneStart(std::span<const core::Scene> scenes, std::size_t index,
                          std::string_view moduleFileName, const platform::Pacing& pacing,
                          std::optional<std::uint32_t> seed);

}  // namespace qelth::run
