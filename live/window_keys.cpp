/*
 * Holds the window's keys in one constant table that serves both key handling and the help text.
 * FindWindowKey turns a pressed scancode and its modifiers into a table entry, WindowKeys exposes
 * the entries in table order, and KeyNames joins the printable names of one entry.
 */
#include "live/window_keys.hpp"

#include <SDL2/SDL_scancode.h>

namespace qelth::live {
namespace {

// Presses left out of an entry are zero-filled, and the lookup and the name list both skip them. A
// press with an empty name still works but is not listed.
constexpr WindowKey Keys[] = {
    {{{{SDL_SCANCODE_RETURN, true, "Alt+Enter"},
       {SDL_SCANCODE_KP_ENTER, true, ""},
       {SDL_SCANCODE_F11, false, "F11"}}},
     WindowAction::ToggleFullscreen,
     "fullscreen on or off"},
    {{{{SDL_SCANCODE_F12, false, "F12"}}},
     WindowAction::SavePicture,
     "save the picture on screen as a PNG in the current folder"},
    {{{{SDL_SCANCODE_SPACE, false, "Space"}}}, WindowAction::TogglePause, "pause or go on"},
    {{{{SDL_SCANCODE_LEFT, false, "Left"}}},
     WindowAction::SeekBack,
     "5 s of song time back (not before the show's start)"},
    {{{{SDL_SCANCODE_RIGHT, false, "Right"}}},
     WindowAction::SeekForward,
     "5 s of song time on (not past the show's end)"},
    {{{{SDL_SCANCODE_PAGEUP, false, "PageUp"}}},
     WindowAction::PreviousScene,
     "the start of the scene on screen, or of the one before within its first 2 s"},
    {{{{SDL_SCANCODE_PAGEDOWN, false, "PageDown"}}},
     WindowAction::NextScene,
     "the start of the next scene"},
    {{{{SDL_SCANCODE_HOME, false, "Home"}}}, WindowAction::ShowStart, "the start of the show"},
    {{{{SDL_SCANCODE_COMMA, false, ","}}},
     WindowAction::StepBack,
     "while paused: one frame back, to the last retrace that looks different"},
    {{{{SDL_SCANCODE_PERIOD, false, "."}}},
     WindowAction::StepForward,
     "while paused: one frame on, to the next retrace that looks different"},
    {{{{SDL_SCANCODE_M, false, "M"}}},
     WindowAction::ToggleMute,
     "sound off or on (the show goes on)"},
    {{{{SDL_SCANCODE_F1, false, "F1"}, {SDL_SCANCODE_SLASH, false, "?", true}}},
     WindowAction::KeyList,
     "the list of these keys on the picture, or away"},
    {{{{SDL_SCANCODE_ESCAPE, false, "ESC"}}},
     WindowAction::DemoKey,
     "end the show after the running scene, paused or not (closing the window does the same)"},
};

}  // namespace

std::span<const WindowKey> WindowKeys() {
    return Keys;
}

// The result points into the static table, so it stays valid and must not be freed; null means no
// entry matches.
const WindowKey* FindWindowKey(int scancode, bool alt, bool shift) {
    for (const WindowKey& key : Keys) {
        for (const KeyPress& press : key.presses) {
            // Modifiers are required but never forbidden: Enter without Alt finds nothing, while
            // F11 matches with or without Alt. The zero test keeps an unknown scancode of 0 from
            // matching an unused press.
            if (press.scancode != 0 && press.scancode == scancode && (alt || !press.alt) &&
                (shift || !press.shift))
                return &key;
        }
    }
    return nullptr;
}

// The first entry gives "Alt+Enter, F11", as the keypad's press has no name.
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
