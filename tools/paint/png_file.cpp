/*
 * Writes pictures as PNG files through libpng. WritePng expands palette indices into a packed RGB
 * buffer and hands it to WriteRgbPng, which owns the file handle and the libpng structs and
 * releases them on success and on error alike.
 */
#include <png.h>

#include <cstdio>
#include <vector>

#include "picture.hpp"

namespace qelth::paint {

bool WriteRgbPng(const char* path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp with a nonzero value, so a failure in a
    // later write call also ends in this cleanup. The partly written file stays on disk.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows are packed without padding, so rgb must hold width * height * 3 bytes. Widening y
        // to size_t first keeps the product out of int arithmetic.
        png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show up only here.
    return std::fclose(file) == 0;
}

// Writes the picture as 8-bit RGB, each index shown through the palette as
// the DAC would show it (6-bit components widened back to 8 bits).
bool WritePng(const char* path, const Picture& picture) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Width) * Height * 3);
    const auto widen = [](std::uint8_t v) {
        // Components 128 to 131 all reduce to 32 and come out as 130.
        const int six = v >> 2;
        return static_cast<std::uint8_t>(six * 4 + six / 16);
    };
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const Rgb& c = picture.palette[picture.pixels[i]];
        rgb[i * 3] = widen(c.red);
        rgb[i * 3 + 1] = widen(c.green);
        rgb[i * 3 + 2] = widen(c.blue);
    }
    return WriteRgbPng(path, Width, Height, rgb);
}

}  // namespace qelth::paint
