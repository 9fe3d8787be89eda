// The keyboard handler: keeps KeyDown up to date from the scan-code bytes
// (set 1) that the keyboard delivers, one interrupt per byte.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qelth::core {

inline constexpr std::uint8_t EscMakeCode = 1;

// Key state by 7-bit make code: 1 while the key is down. KeyDown[1] is ESC.
// Written only by KeyHandler; the main line rereads it on every test.
extern std::array<std::atomic<std::uint8_t>, 128> KeyDown;

// The keyboard interrupt routine: reads one byte from the data port; a byte
// with the top bit set releases key (byte - 128), any other presses it.
// Prefix bytes E0h/E1h therefore release keys 96 and 97.
void KeyHandler();

// True when the last byte on the keyboard data port is the ESC make code:
// the test of the two scenes that read the port directly.
bool EscOnKeyboardPort();

}  // namespace qelth::core
