#include "scenes/show.hpp"

#include <array>

#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {
// Scenes join this table, in show order, as they are built.
constexpr std::array Sequence{
    core::Scene{"wireframe", WireframeScene},
    core::Scene{"wavescope", WaveScopeScene},
    core::Scene{"tunnel", TunnelScene},
};
}  // namespace

std::span<const core::Scene> ShowSequence() {
    return Sequence;
}

}  // namespace qelth::scenes
