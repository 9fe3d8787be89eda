// --scene and --list-scenes: starting the show at a later scene as a full
// run would reach it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/driver.hpp"
#include "platform/machine.hpp"

namespace qelth::app {

// The index in `scenes` (the show's table, scenes/show.hpp) of the scene
// that `text` names: its number (its place in the table, from 1) or its
// short name. Nothing, with `error` set, for anything else.
std::optional<std::size_t> ResolveScene(std::span<const core::Scene> scenes,
                                        const std::string& text, std::string& error);

// The --list-scenes text: one line per scene, number and name.
std::string SceneList(std::span<const core::Scene> scenes);

// The outcome of running the show up to a scene.
struct SceneStart {
    std::optional<core::ShowState> state;  // nothing when the show never reached it
    std::int64_t sample = 0;               // the music time there
    int status = 0;                        // the run's exit status (a music failure: 1)
};

// Runs the show quietly on an offline machine with the same module, pacing
// and seed until scene `index` is about to start, and returns what the full
// run has at that point.
SceneStart FindSceneStart(std::span<const core::Scene> scenes, std::size_t index,
                          std::string_view moduleFileName, const platform::Pacing& pacing,
                          std::optional<std::uint32_t> seed);

}  // namespace qelth::app
