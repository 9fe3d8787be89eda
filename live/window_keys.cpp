#include "live/window_keys.hpp"

#include <SDL2/SDL_scancode.h>

namespace qelth::live {
namespace {

constexpr WindowKey Keys[] = {
    {{{{SDL_SCANCODE_RETURN, true, "Alt+Enter"},
       {SDL_SCANCODE_KP_ENTER, true, ""},
       {SDL_SCANCODE_F11, false, "F11"}}},
     WindowAction::ToggleFullscreen,
     "fullscreen on or off"},
    {{{{SDL_SCANCODE_F12, false, "F12"}}},
     WindowAction::SavePicture,
     "save the picture on screen as a PNG in the current folder"},
    {{{{SDL_SCANCODE_ESCAPE, false, "ESC"}}},
     WindowAction::DemoKey,
     "end the show after the running scene (closing the window does the same)"},
};

}  // namespace

std::span<const WindowKey> WindowKeys() {
    return Keys;
}

const WindowKey* FindWindowKey(int scancode, bool alt) {
    for (const WindowKey& key : Keys) {
        for (const KeyPress& press : key.presses) {
            if (press.scancode != 0 && press.scancode == scancode && (alt || !press.alt))
                return &key;
        }
    }
    return nullptr;
}

std::string KeyNames(const WindowKey& key) {
    std::string names;
    for (const KeyPress& press : key.presses) {
        if (press.name.empty()) continue;
        if (!names.empty()) names += ", ";
        names += press.name;
    }
    return names;
}

}  // namespace qelth::live
