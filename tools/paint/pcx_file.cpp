/*
 * Converts a Picture to the bytes of a 256-colour PCX file and back. EncodePcx lays down a fixed
 * 128-byte header, run-length coded rows, then the marker and palette. DecodePcxFile walks the
 * same layout with one read position and fills the picture as it goes, so a false return can leave
 * it partly overwritten. DacRgb makes palette entries that survive reduction to six bits.
 */
#include <cmath>

#include "picture.hpp"

namespace qelth::paint {

namespace {

// Stores the low byte first, over bytes that must already exist: the vector is not grown here.
void Put16(std::vector<std::uint8_t>& file, std::size_t offset, std::uint16_t value) {
    file[offset] = static_cast<std::uint8_t>(value & 0xFF);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t Component(double value) {
    const double clamped = value < 0 ? 0 : (value > 1 ? 1 : value);
    const int six = static_cast<int>(std::floor(clamped * 63.0 + 0.5));
    // Copying the top two bits into the bottom stretches 0..63 over the full 0..255. A value of
    // 0.5 gives six = 32 and 128 + 2 = 130; 63 gives 252 + 3 = 255.
    return static_cast<std::uint8_t>(six * 4 + six / 16);
}

}  // namespace

Rgb DacRgb(double red, double green, double blue) {
    return {Component(red), Component(green), Component(blue)};
}

std::vector<std::uint8_t> EncodePcx(const Picture& picture, const PcxHeaderStyle& style) {
    std::vector<std::uint8_t> file(128, 0);
    file[0] = 0x0A;  // manufacturer
    file[1] = 5;     // version
    file[2] = 1;     // run-length encoding
    file[3] = 8;     // bits per pixel
    // The window's right and bottom edges are inclusive, hence 319 and 199.
    Put16(file, 8, Width - 1);
    Put16(file, 10, Height - 1);
    Put16(file, 12, Width);
    Put16(file, 14, Height);
    for (std::size_t i = 0; i < style.egaPalette.size(); ++i) file[16 + i] = style.egaPalette[i];
    file[65] = 1;  // colour planes
    Put16(file, 66, Width);
    Put16(file, 68, style.paletteType);
    Put16(file, 70, style.screenWidth);
    Put16(file, 72, style.screenHeight);

    for (int y = 0; y < Height; ++y) {
        const std::uint8_t* row = picture.pixels.data() + y * Width;
        int x = 0;
        while (x < Width) {
            const std::uint8_t value = row[x];
            int count = 1;
            while (x + count < Width && count < 63 && row[x + count] == value) ++count;
            // A byte of 192 or more would be read as a run count, so even a single one needs a
            // prefix: a lone 200 becomes 0xC1, 200. The count has six bits, which is why runs stop
            // at 63.
            if (count > 1 || value >= 192) {
                file.push_back(static_cast<std::uint8_t>(0xC0 | count));
            }
            file.push_back(value);
            x += count;
        }
    }

    file.push_back(0x0C);
    for (const Rgb& entry : picture.palette) {
        file.push_back(entry.red);
        file.push_back(entry.green);
        file.push_back(entry.blue);
    }
    return file;
}

bool DecodePcxFile(const std::vector<std::uint8_t>& file, Picture& picture) {
    // 769 is the marker byte plus 256 three-byte palette entries.
    if (file.size() < 128 + 769 || file[0] != 0x0A || file[1] != 5) return false;
    std::size_t p = 128;
    std::size_t pos = 0;
    while (pos < picture.pixels.size()) {
        if (p >= file.size()) return false;
        std::uint8_t b = file[p++];
        std::size_t count = 1;
        if (b >= 192) {
            if (p >= file.size()) return false;
            count = b & 63u;
            b = file[p++];
        }
        // Checked before the copy so that a run cannot write past the pixel array.
        if (pos + count > picture.pixels.size()) return false;
        for (std::size_t i = 0; i < count; ++i) picture.pixels[pos++] = b;
    }
    if (p + 769 > file.size() || file[p] != 0x0C) return false;
    ++p;
    for (Rgb& entry : picture.palette) {
        entry = {file[p], file[p + 1], file[p + 2]};
        p += 3;
    }
    return true;
}

}  // namespace qelth::paint
