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

// Running the show up to a scene: run/jump.hpp.

}  // namespace qelth::app
