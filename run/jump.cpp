#include "run/jump.hpp"

#include <string>

#include "run/runner.hpp"

namespace qelth::run {

SceneStart FindSceneStart(std::span<const core::Scene> scenes, std::size_t index,
                          std::string_view moduleFileName, const platform::Pacing& pacing,
                          std::optional<std::uint32_t> seed) {
    // Nobody hears this run, and the song's position depends only on the
    // samples rendered: the cheapest mixing reaches the same state.
    Description description;
    description.moduleFile = std::string(moduleFileName);
    description.scenes = scenes;
    description.pacing = pacing;
    description.seed = seed;
    description.quiet = true;
    description.collectConsole = true;
    SceneStart result;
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
