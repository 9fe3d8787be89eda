/*
 * Looks up each palette index of a frame in the DAC and writes the colour as three bytes.
 */
#include "platform/frame_rgb.hpp"

namespace qelth::platform {

std::vector<std::uint8_t> FrameToRgb(const std::uint8_t* frame, const DacTable& dac) {
    std::vector<std::uint8_t> rgb(FrameBytes * 3);
    for (std::size_t i = 0; i < FrameBytes; ++i) {
        // A one-byte index cannot pass the 256 entries.
        const DacColor& color = dac[frame[i]];
        rgb[3 * i] = ExpandDacComponent(color.red);
        rgb[3 * i + 1] = ExpandDacComponent(color.green);
        rgb[3 * i + 2] = ExpandDacComponent(color.blue);
    }
    return rgb;
}

}  // namespace qelth::platform
