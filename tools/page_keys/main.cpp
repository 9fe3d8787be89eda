// qelth_page_keys: writes the window's keys as a JavaScript module for the
// web page: each row's presses (USB HID usage IDs, Alt or Shift held or
// not, the names a user reads), its action and its help.
//
//   qelth_page_keys OUTPUT.js
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "live/window_keys.hpp"

namespace {

using qelth::live::WindowAction;

// The action's name in the page's script (web/page/player_keys.js).
std::string_view ActionName(WindowAction action) {
    // Without a default case, a compiler that warns about unhandled enumerators points at an
    // action added without a name here. A value outside the cases leaves the switch and gets the
    // empty name.
    switch (action) {
        case WindowAction::ToggleFullscreen:
            return "ToggleFullscreen";
        case WindowAction::SavePicture:
            return "SavePicture";
        case WindowAction::TogglePause:
            return "TogglePause";
        case WindowAction::SeekBack:
            return "SeekBack";
        case WindowAction::SeekForward:
            return "SeekForward";
        case WindowAction::PreviousScene:
            return "PreviousScene";
        case WindowAction::NextScene:
            return "NextScene";
        case WindowAction::ShowStart:
            return "ShowStart";
        case WindowAction::StepBack:
            return "StepBack";
        case WindowAction::StepForward:
            return "StepForward";
        case WindowAction::ToggleMute:
            return "ToggleMute";
        case WindowAction::KeyList:
            return "KeyList";
        case WindowAction::DemoKey:
            return "DemoKey";
    }
    return "";
}

// A JavaScript string literal.
std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        // The backslash must go in before the character it escapes: it's becomes 'it\'s', and a
        // single backslash becomes two.
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qelth_page_keys OUTPUT.js\n";
        return 2;
    }
    // The module is built up in memory and written in one go at the end. Rows and presses each end
    // in a comma, the last ones too, which JavaScript allows in array literals, so the loops need
    // no case for the last element.
    std::string text =
        "// The window's keys (live/window_keys.cpp), written by tools/page_keys at\n"
        "// build time: the page takes the same keys.\n"
        "export const WindowKeys = [\n";
    for (const qelth::live::WindowKey& key : qelth::live::WindowKeys()) {
        text += "    { presses: [";
        for (const qelth::live::KeyPress& press : key.presses) {
            // A press with scancode 0 gets no entry, so a row may list fewer presses than its
            // table entry holds.
            if (press.scancode == 0) continue;
            // The scancode goes out unchanged as a decimal number: 41 gives "usage: 41".
            text += "{ usage: " + std::to_string(press.scancode) +
                    ", alt: " + (press.alt ? "true" : "false") +
                    ", shift: " + (press.shift ? "true" : "false") +
                    ", name: " + Quoted(press.name) + " }, ";
        }
        // Here names describes the row as a whole, while the name inside each press belongs to
        // that press alone.
        text += "],\n      names: " + Quoted(qelth::live::KeyNames(key)) +
                ", action: " + Quoted(ActionName(key.action)) + ", help: " + Quoted(key.help) +
                " },\n";
    }
    text += "];\n";
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    // The stream is closed before the test because buffered text may reach the disk only now; a
    // failure then still gives exit status 1.
    out.close();
    if (!out) {
        std::cerr << "qelth_page_keys: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
