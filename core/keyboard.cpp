/*
 * Turns port bytes into key states; the ESC test reads the port itself, bypassing KeyDown.
 */
#include "core/keyboard.hpp"

#include "platform/machine.hpp"

namespace qelth::core {

std::array<std::atomic<std::uint8_t>, 128> KeyDown{};

void KeyHandler() {
    const std::uint8_t byte = platform::Hardware().ReadKeyboardPort();
    if (byte & 0x80) {
        // 80h..FFh index 0..127, so never out of bounds: 81h releases key 1.
        KeyDown[byte - 128].store(0, std::memory_order_relaxed);
    } else {
        KeyDown[byte].store(1, std::memory_order_relaxed);
    }
}

bool EscOnKeyboardPort() {
    return platform::Hardware().ReadKeyboardPort() == EscMakeCode;
}

}  // namespace qelth::core
