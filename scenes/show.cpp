#include "scenes/show.hpp"

#include <array>

#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {
// Scenes join this table, in show order, as they are built.
constexpr std::array<core::Scene, 2> Sequence{{
    {"title", TitleScene},
    {"greetings", GreetingsScene},
}};
}  // namespace

std::span<const core::Scene> ShowSequence() { return Sequence; }

}  // namespace qelth::scenes
