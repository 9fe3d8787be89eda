/*
 * Forwards DAC and frame traffic to the machine platform::Hardware() returns at each call, keeping
 * no state of its own.
 */
#include "gfx/vga.hpp"

#include <cassert>

#include "platform/machine.hpp"

namespace qelth::gfx {

void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    platform::Hardware().SetDac(index, {red, green, blue});
}

void GetDacColor(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    const platform::DacColor color = platform::Hardware().GetDac(index);
    red = color.red;
    green = color.green;
    blue = color.blue;
}

void CopyScreen(const std::uint8_t* source, std::uint16_t offset, std::uint16_t count) {
    // The sum is computed as int, so 65000 + 1000 gives 66000 and fails instead of wrapping to
    // 464.
    assert(count != 0 && count % 8 == 0 && offset + count <= platform::FrameBytes);
    platform::Hardware().CopyToVideo(source, offset, count);
}

}  // namespace qelth::gfx
