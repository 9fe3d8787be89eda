/*
 * Turns the text of --scene into an index into the scene table, and lists the same table numbered
 * from 1, so a number shown in the list can be typed back.
 */
#include "app/scene_jump.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace qelth::app {

std::optional<std::size_t> ResolveScene(std::span<const core::Scene> scenes,
                                        const std::string& text, std::string& error) {
    unsigned number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only text that is a number to its last character counts as one: "3" gives index 2, while
    // "3x" or a number too large for unsigned is looked up as a name.
    if (failure == std::errc{} && end == text.data() + text.size()) {
        if (number >= 1 && number <= scenes.size()) return number - 1;
        error = "--scene: there is no scene " + text + "; the scenes are 1 to " +
                std::to_string(scenes.size()) + " (see --list-scenes)";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (scenes[i].name == text) return i;
    }
    error = "--scene: no scene is called '" + text + "' (see --list-scenes)";
    return std::nullopt;
}

std::string SceneList(std::span<const core::Scene> scenes) {
    std::string list;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%2zu  ", i + 1);
        list.append(number).append(scenes[i].name).append("\n");
    }
    return list;
}

}  // namespace qelth::app
