/*
 * Fixes the running order of the scenes and hands it out as a read-only view.
 */
#include "scenes/show.hpp"

#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {
constexpr core::Scene Sequence[] = {
    {"title", TitleScene},
    {"wireframe", WireframeScene},
    {"wavescope", WaveScopeScene},
    {"greetings", GreetingsScene},
    {"tunnel", TunnelScene},
    {"starfield", StarFieldScene},
    {"lightray", LightRayPictureScene},
    {"balls", BallTriangleScene},
    {"fire", CreditsFireScene},
    {"end", EndPictureScene},
};
}  // namespace

std::span<const core::Scene> ShowSequence() {
    // The span refers to the static array, so it stays valid after the return.
    return Sequence;
}

}  // namespace qelth::scenes
