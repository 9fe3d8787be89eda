// A 320 x 200 picture of palette indices with its 256-entry palette of 8-bit
// components, as the painters produce it and the PCX writer stores it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qelth::paint {

inline constexpr int Width = 320;
inline constexpr int Height = 200;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct Picture {
    std::array<std::uint8_t, Width * Height> pixels{};
    std::array<Rgb, 256> palette{};
    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y * Width + x)]; }
};

// The header fields in which the two pictures differ.
struct PcxHeaderStyle {
    std::array<std::uint8_t, 48> egaPalette{};  // the 16-colour palette field
    std::uint16_t paletteType = 0;
    std::uint16_t screenWidth = 0;
    std::uint16_t screenHeight = 0;
};

// The whole file: 128-byte header (version 5, 8 bits, run-length), the image
// rows with runs that never cross a row end, the 0Ch marker, the palette.
std::vector<std::uint8_t> EncodePcx(const Picture& picture, const PcxHeaderStyle& style);

// Decodes a file written by EncodePcx back into indices and palette.
bool DecodePcxFile(const std::vector<std::uint8_t>& file, Picture& picture);

// A colour given in 0..1 per component, stored as the 8-bit form of the
// nearest 6-bit DAC value (so that a shift right by 2 gives that value back).
Rgb DacRgb(double red, double green, double blue);

Picture PaintLogo();
Picture PaintLetters();
PcxHeaderStyle LogoHeaderStyle(const Picture& logo);
PcxHeaderStyle LettersHeaderStyle();

bool WritePng(const char* path, const Picture& picture);

// The program's icon, `size` x `size` pixels of 8-bit RGB, painted from the
// logo.
std::vector<std::uint8_t> PaintIcon(const Picture& logo, int size);
bool WriteRgbPng(const char* path, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace qelth::paint
