// Pictures as a person sees them: the 8-bit frame through the DAC as RGB, and
// PNG files of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/offline_machine.hpp"

namespace qelth::platform {

// 8-bit component from a 6-bit DAC component: 0 -> 0, 63 -> 255.
constexpr std::uint8_t ExpandDacComponent(std::uint8_t six) {
    return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

// 320 x 200 RGB triplets of a frame of palette indices seen through `dac`.
std::vector<std::uint8_t> FrameToRgb(const std::uint8_t* frame, const DacTable& dac);

// Writes 8-bit RGB rows as a PNG. Returns false (with `error` set) when the
// file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error);

}  // namespace qelth::platform
