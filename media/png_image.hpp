// PNG files of pictures (RGB rows, see platform/frame_rgb.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelth::media {

// Writes 8-bit RGB rows as a PNG. Returns false with `error` set, one line
// naming the file `shownName` (default: `path`) and the cause, when the file
// cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error, const std::string& shownName = {});

}  // namespace qelth::media
