#include "app/scene_jump.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace qelth::app {

std::optional<std::size_t> ResolveScene(std::span<const core::Scene> scenes,
                                        const std::string& text, std::string& error) {
    std::string_view name = text;
    unsigned number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (failure == std::errc{} && end == text.data() + text.size()) {
        if (number < 1 || number > SceneNames.size()) {
            error = "--scene: there is no scene " + text +
                    "; the scenes are 1 to 10 (see --list-scenes)";
            return std::nullopt;
        }
        name = SceneNames[number - 1];
    }
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (scenes[i].name == name) return i;
    }
    for (std::string_view known : SceneNames) {
        if (known == name) {
            error = "--scene: the " + std::string(name) + " scene is not in this build";
            return std::nullopt;
        }
    }
    error = "--scene: no scene is called '" + text + "' (see --list-scenes)";
    return std::nullopt;
}

std::string SceneList(std::span<const core::Scene> scenes) {
    std::string list;
    for (std::size_t i = 0; i < SceneNames.size(); ++i) {
        bool built = false;
        for (const core::Scene& scene : scenes) built = built || scene.name == SceneNames[i];
        char number[8];
        std::snprintf(number, sizeof number, "%2zu  ", i + 1);
        list.append(number).append(SceneNames[i]);
        if (!built) list += "  (not in this build)";
        list += '\n';
    }
    return list;
}

}  // namespace qelth::app
