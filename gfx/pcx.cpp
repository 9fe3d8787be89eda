#include "gfx/pcx.hpp"

#include <algorithm>
#include <cstddef>

#include "gfx/vga.hpp"

namespace qelth::gfx {

namespace {

constexpr std::size_t HeaderBytes = 128;
constexpr long FrameWidth = 320;
constexpr long FrameSize = 64000;
constexpr std::uint8_t Transparent = 255;
constexpr std::uint8_t PaletteMarker = 0x0C;
constexpr int PaletteEntries = 255;  // entry 255 keeps its colour

// Fills `count` frame bytes from `pos` on with `value`, dropping whatever
// falls outside the frame.
void Fill(std::uint8_t* destination, long pos, long count, std::uint8_t value) {
    const long first = std::max(pos, 0L);
    const long last = std::min(pos + count, FrameSize);
    if (first < last) std::fill(destination + first, destination + last, value);
}

}  // namespace

void DecodePcx(int x, int y, std::span<const std::uint8_t> picture, std::uint8_t* destination,
               std::uint8_t loadPalette) {
    if (picture.size() < 2 || picture[0] != 0x0A || picture[1] != 0x05) return;
    if (picture.size() < HeaderBytes) return;  // no image data at all

    // Width is a 16-bit count: an Xmax of FFFFh gives 0, and then every input
    // byte ends a row.
    const auto width = static_cast<std::uint16_t>((picture[8] | picture[9] << 8) + 1);
    // Height is an 8-bit count (low byte of Ymax plus one); the row counter
    // is 8 bits wide too, so a count of 0 stands for 256 rows.
    const std::uint8_t height = static_cast<std::uint8_t>(picture[10] + 1);

    long pos = static_cast<long>(y) * FrameWidth + x;
    std::size_t p = HeaderBytes;
    unsigned column = 0;
    std::uint8_t row = 0;
    bool complete = false;
    while (p < picture.size()) {
        const std::uint8_t b = picture[p];
        if (b >= 192) {
            if (p + 1 >= picture.size()) break;  // run byte without its value
            const unsigned count = b & 63u;
            const std::uint8_t value = picture[++p];
            column += count;
            if (value != Transparent) Fill(destination, pos, count, value);
            pos += count;
        } else {
            // A literal is below 192, so it is never the transparent 255.
            if (pos >= 0 && pos < FrameSize) destination[pos] = b;
            ++pos;
            ++column;
        }
        ++p;
        if (column >= width) {
            pos += FrameWidth - static_cast<long>(width);
            row = static_cast<std::uint8_t>(row + 1);
            column = 0;
            if (row == height) {
                complete = true;
                break;
            }
        }
    }

    // The palette follows the image: the first 0Ch after the last image byte,
    // then 256 entries of 8-bit red, green, blue. Only a complete picture
    // whose palette is all there reaches the DAC.
    if (loadPalette != 1 || !complete) return;
    const auto marker =
        std::find(picture.begin() + static_cast<std::ptrdiff_t>(p), picture.end(), PaletteMarker);
    if (marker == picture.end()) return;
    const std::size_t start = static_cast<std::size_t>(marker - picture.begin()) + 1;
    if (picture.size() - start < PaletteEntries * 3) return;
    for (int n = 0; n < PaletteEntries; ++n) {
        const std::uint8_t* rgb = picture.data() + start + n * 3;
        SetDacColor(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(rgb[0] >> 2),
                    static_cast<std::uint8_t>(rgb[1] >> 2), static_cast<std::uint8_t>(rgb[2] >> 2));
    }
}

}  // namespace qelth::gfx
