// The two linked pictures, PCX files embedded as constant data.
#pragma once

#include <cstdint>
#include <span>

namespace qelth::assets {

// The end scene's logo, shown with its own palette.
extern const std::span<const std::uint8_t> LogoPicture;
// The light-ray scene's letters, whose indices are brightness values.
extern const std::span<const std::uint8_t> LetterPicture;

}  // namespace qelth::assets
