// The show: the ten scene procedures in the order the driver runs them.
#pragma once

#include <span>

#include "core/driver.hpp"

namespace qelth::scenes {

// The show's one table of scenes, in show order: each scene's number
// (--scene N) is its place here, from 1, and its short name (--scene NAME,
// --list-scenes) and procedure are its row. The driver, the scene jump, the
// command line and the web page all read this table.
std::span<const core::Scene> ShowSequence();

}  // namespace qelth::scenes
