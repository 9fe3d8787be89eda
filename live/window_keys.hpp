// The window's keys, in one table: the live window dispatches its own keys
// from it, and --help, README and any other rendering (a manual page, a key
// list on screen) list them from it. A new key is one new row (and, for a new
// kind of action, its case where the window carries actions out).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace qelth::live {

// What a key does in the window.
enum class WindowAction {
    ToggleFullscreen,  // desktop fullscreen on or off
    SavePicture,       // the picture on screen as a PNG in the current folder
    TogglePause,       // pause or go on
    SeekBack,          // 5 s of song time back
    SeekForward,       // 5 s of song time on
    PreviousScene,     // the scene's start, or the one before's near its start
    NextScene,         // the next scene's start
    ShowStart,         // the show's start
    StepBack,          // while paused: the previous retrace that looks different
    StepForward,       // while paused: the next retrace that looks different
    ToggleMute,        // sound off or on; the show goes on
    KeyList,           // the key list on the display, or away
    // The demo's own key: it reaches the keyboard routine as the PC keyboard
    // sent it (ESC ends the running scene, and with it the show).
    DemoKey,
};

// One way to press a key: a key position (a USB HID usage ID, which is what
// an SDL scancode is) and whether Alt or Shift must be held with it.
struct KeyPress {
    int scancode = 0;  // 0: no press (the rest of a row's presses)
    bool alt = false;
    // As a user reads it ("Alt+Enter"); empty for a press named by the one
    // before it (the keypad's Enter beside the main one).
    std::string_view name;
    bool shift = false;  // "?" is Shift and the key of "/" on a US keyboard
};

struct WindowKey {
    std::array<KeyPress, 3> presses;
    WindowAction action;
    std::string_view help;  // what it does, as --help says it
};

// Every key the window knows, in the order they are listed.
std::span<const WindowKey> WindowKeys();

// The row for a press of `scancode` (with Alt or Shift held or not), nullptr
// for a key the table does not name (such keys reach the demo as they are).
// A press that needs no modifier is found with one held too.
const WindowKey* FindWindowKey(int scancode, bool alt, bool shift = false);

// The row's presses as a user reads them: "Alt+Enter, F11".
std::string KeyNames(const WindowKey& key);

}  // namespace qelth::live
