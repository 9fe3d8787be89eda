// PC keyboard scan codes (set 1, as port 60h delivered them) for the keys of
// a modern keyboard.
#pragma once

#include <optional>

namespace qelth::live {

struct Set1Key {
    unsigned char makeCode;  // 1..127; the break code is makeCode | 80h
    bool extended;           // sent after an E0h prefix byte
};

// The set-1 key for an SDL scancode (SDL_Scancode value); nothing for keys
// the PC keyboard did not have.
std::optional<Set1Key> Set1KeyFor(int sdlScancode);

}  // namespace qelth::live
