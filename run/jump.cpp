/*
 * Plays a quiet run of the show and uses its beforeScene callback to take a snapshot at the wanted
 * scene and stop there.
 */
#include "run/jump.hpp"

#include <string>

#include "run/runner.hpp"

namespace qelth::run {

SceneStart FindSceneStart(std::span<const core::Scene> scenes, std::size_t index,
                          std::string_view moduleFileName, const platform::Pacing& pacing,
                          std::optional<std::uint32_t> seed) {
    Description description = QuietDescription(scenes, moduleFileName, pacing, seed);
    SceneStart result;
    // Filled in once the Runner exists, since the lambda moves into it with the description; the
    // callback first needs it during Run.
    Runner* running = nullptr;
    description.beforeScene = [&](std::size_t next) {
        if (next < index) return true;
        result.state = core::CaptureShowState();
        result.sample = running->Machine().Now();
        result.copyPacing = running->Machine().LastCopy();
        return false;
    };
    Runner runner(std::move(description));
    running = &runner;
    result.status = runner.Run().status;
    return result;
}

}  // namespace qelth::run
