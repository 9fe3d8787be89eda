// The show: the ten scene procedures in the order the driver runs them.
#pragma once

#include <span>

#include "core/driver.hpp"

namespace qelth::scenes {

// The scenes in show order, each with its short name.
std::span<const core::Scene> ShowSequence();

}  // namespace qelth::scenes
