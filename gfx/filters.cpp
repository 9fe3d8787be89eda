#include "gfx/filters.hpp"

namespace qelth::gfx {
namespace {
constexpr int Width = 320;
constexpr int Height = 200;
}  // namespace

void BlurFade(std::uint8_t* frame) {
    for (int y = 1; y < Height - 1; ++y) {
        std::uint8_t* row = frame + y * Width;
        const std::uint8_t* above = row - Width;
        const std::uint8_t* below = row + Width;
        for (int x = 1; x < Width - 1; ++x) {
            unsigned sum = (above[x] + below[x] + row[x + 1] + row[x - 1]) >> 2;
            if (sum != 0) --sum;
            row[x] = static_cast<std::uint8_t>(sum);
        }
    }
}

void SmearUp(std::uint8_t* frame) {
    constexpr int Count = Width * (Height - 1);
    for (int o = 0; o < Count; ++o) {
        frame[o] = static_cast<std::uint8_t>(
            (frame[o] + frame[o + Width - 1] + frame[o + Width] + frame[o + Width + 1]) >> 2);
    }
}

}  // namespace qelth::gfx
