// The three ways the demo reaches the VGA card: write a DAC entry, read one
// back, and copy an off-screen frame (or its rows 10..199) to VideoMemory.
#pragma once

#include <cstdint>

namespace qelth::gfx {

// Components are 6-bit (0..63); nothing here checks or masks them.
void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void GetDacColor(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);

// Copies `count` bytes (a non-zero multiple of 8) of the frame `source` from
// `offset` on into VideoMemory at the same offset. The demo uses two forms:
// the whole frame (0, 64000) and the tunnel's rows 10..199 (3200, 60800).
void CopyScreen(const std::uint8_t* source, std::uint16_t offset, std::uint16_t count);

inline constexpr std::uint16_t WholeFrame = 64000;
inline constexpr std::uint16_t BelowTopRowsOffset = 3200;
inline constexpr std::uint16_t BelowTopRowsCount = 60800;

}  // namespace qelth::gfx
