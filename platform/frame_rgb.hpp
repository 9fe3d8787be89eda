// A frame as a person sees it: the 8-bit picture through the DAC as RGB.
// Every output that shows or stores a picture (window, page, PNG, video)
// converts it here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/offline_machine.hpp"

namespace qelth::platform {

// 8-bit component from a 6-bit DAC component: 0 -> 0, 63 -> 255.
constexpr std::uint8_t ExpandDacComponent(std::uint8_t six) {
    return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

// 320 x 200 RGB triplets of a frame of palette indices seen through `dac`.
std::vector<std::uint8_t> FrameToRgb(const std::uint8_t* frame, const DacTable& dac);

}  // namespace qelth::platform
