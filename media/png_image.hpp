// PNG files of pictures (RGB rows, see platform/frame_rgb.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qelth::media {

// Writes 8-bit RGB rows as a PNG. Returns false with `error` set, one line
// naming the file `shownName` (default: `path`) and the cause, when the file
// cannot be written. `path` is a temporary of media/output_target.hpp.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error, const std::string& shownName = {});
// The same into a stream opened for writing, which it closes.
bool WritePng(std::FILE* stream, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error, const std::string& name);

// Saves the picture as `file` by the output rules: written beside it and
// renamed over it once complete.
bool SavePng(const std::string& file, int width, int height, const std::vector<std::uint8_t>& rgb,
             std::string& error);

}  // namespace qelth::media
