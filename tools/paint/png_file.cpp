#include <png.h>

#include <cstdio>
#include <vector>

#include "picture.hpp"

namespace qelth::paint {

// Writes the picture as 8-bit RGB, each index shown through the palette as
// the DAC would show it (6-bit components widened back to 8 bits).
bool WritePng(const char* path, const Picture& picture) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(Width * 3);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const Rgb& c = picture.palette[picture.pixels[static_cast<std::size_t>(y * Width + x)]];
            const auto widen = [](std::uint8_t v) {
                const int six = v >> 2;
                return static_cast<png_byte>(six * 4 + six / 16);
            };
            row[static_cast<std::size_t>(x * 3)] = widen(c.red);
            row[static_cast<std::size_t>(x * 3 + 1)] = widen(c.green);
            row[static_cast<std::size_t>(x * 3 + 2)] = widen(c.blue);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace qelth::paint
