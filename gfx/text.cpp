#include "gfx/text.hpp"

#include "assets/font.hpp"

namespace qelth::gfx {

// The machine carries one font, the 8 x 16 glyphs, so every selection gives
// that table; the pointer starts out on it as well.
const std::uint8_t* FontPtr = assets::Font8x16.data();

void SelectFont(std::uint8_t /*font*/) {
    FontPtr = assets::Font8x16.data();
}

namespace {

constexpr int GlyphRows = 16;
constexpr int CharacterPitch = 16;
constexpr int Width = 320;

// Visits every set glyph bit of `text` and hands the pixel, the glyph row and
// the bit position to `apply`. Character i (from 1) starts at x + 16 * i.
template <typename Apply>
void WalkText(std::uint8_t* frame, int x, int y, std::string_view text, Apply apply) {
    if (text.empty()) return;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        const std::uint8_t* glyph = FontPtr + static_cast<unsigned char>(text[i - 1]) * GlyphRows;
        const int left = CharacterPitch * static_cast<int>(i) + x;
        for (int r = 0; r < GlyphRows; ++r) {
            const unsigned bits = glyph[r];
            if (bits == 0) continue;
            std::uint8_t* row = frame + (y + r) * Width + left;
            for (int b = 0; b < 8; ++b) {
                if (((bits << b) & 0x80u) != 0) apply(row[b], r, b);
            }
        }
    }
}

}  // namespace

void DrawTextXor(std::uint8_t* frame, int x, int y, std::string_view text) {
    WalkText(frame, x, y, text,
             [](std::uint8_t& pixel, int, int) { pixel = static_cast<std::uint8_t>(pixel ^ 255); });
}

void DrawTextSolid(std::uint8_t* frame, int x, int y, std::string_view text) {
    WalkText(frame, x, y, text, [](std::uint8_t& pixel, int, int) { pixel = 255; });
}

void DrawTextGradient(std::uint8_t* frame, int y, std::string_view text) {
    const int x = 140 - 8 * static_cast<int>(text.size());
    WalkText(frame, x, y, text, [](std::uint8_t& pixel, int r, int b) {
        pixel = static_cast<std::uint8_t>((b + r) * 8 + 20);
    });
}

}  // namespace qelth::gfx
