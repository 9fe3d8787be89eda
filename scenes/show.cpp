#include "scenes/show.hpp"

#include <array>

#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {
// Scenes join this table, in show order, as they are built.
constexpr std::array<core::Scene, 1> Sequence{{
    {"title", TitleScene},
}};
}  // namespace

std::span<const core::Scene> ShowSequence() { return Sequence; }

}  // namespace qelth::scenes
