// Lettering: placement 16 pixels apart, the three pixel rules, and the font.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/font.hpp"
#include "gfx/text.hpp"

namespace qelth::testing {
namespace {

constexpr int Width = 320;
constexpr int Height = 200;
using Frame = std::vector<std::uint8_t>;

// Neighbouring pixels differ by 37 (mod 256) and each row adds 11 more, so a stray write rarely
// matches what was there. Pixel 0 is 0, and pixel 320, the first of row 1, is (11840 + 11) & 0xFF
// = 75.
Frame PatternFrame() {
    Frame frame(Width * Height);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>((i * 37 + i / Width * 11) & 0xFF);
    }
    return frame;
}

// Points FontPtr at a made-up table for the length of a test: 'B' is a solid
// 8 x 16 block, 'D' has only its top-left and bottom-right pixels; the
// project font comes back on destruction.
class BlockFont {
  public:
    // A glyph is 16 bytes, one a row from the top, found at code * 16; bit 7 is the leftmost
    // pixel. So 0x80 in row 0 is the top-left corner and 0x01 in row 15 the bottom-right one.
    BlockFont() {
        std::fill_n(&table_['B' * 16], 16, std::uint8_t{0xFF});
        table_['D' * 16 + 0] = 0x80;
        table_['D' * 16 + 15] = 0x01;
        gfx::FontPtr = table_.data();
    }
    // FontPtr is shared by all drawing and would dangle once table_ is gone, so it must leave this
    // table before the object ends.
    ~BlockFont() { gfx::SelectFont(6); }

  private:
    // Zeroed, so any code other than 'B' and 'D', the space included, draws nothing.
    std::array<std::uint8_t, 256 * 16> table_{};
};

enum class Variant { Xor, Solid, Gradient };

// The gradient form takes no x and places the text by its length, so x is ignored for it. In the
// cases below n characters start at column 156 - 8n: 7 start at 100, 3 at 132 and 1 at 148.
void Draw(Variant variant, Frame& frame, int x, int y, std::string_view text) {
    switch (variant) {
        case Variant::Xor:
            gfx::DrawTextXor(frame.data(), x, y, text);
            break;
        case Variant::Solid:
            gfx::DrawTextSolid(frame.data(), x, y, text);
            break;
        case Variant::Gradient:
            gfx::DrawTextGradient(frame.data(), y, text);
            break;
    }
}

struct Cell {
    int x;
    int y;
};

// Where each changed pixel lies, in frame order.
std::vector<Cell> ChangedCells(const Frame& before, const Frame& after) {
    std::vector<Cell> cells;
    for (int i = 0; i < Width * Height; ++i) {
        // A pixel rewritten with its old value is not seen, so the ground must differ from the
        // colours drawn.
        if (before[i] != after[i]) cells.push_back({i % Width, i / Width});
    }
    return cells;
}

TEST(TextDrawing, EmptyTextAndSpacesChangeNothing) {
    const struct Case {
        Variant variant;
        std::string_view text;
    } cases[] = {
        {Variant::Xor, ""},   {Variant::Solid, ""},  {Variant::Gradient, ""},
        {Variant::Xor, "  "}, {Variant::Solid, " "}, {Variant::Gradient, "       "},
    };
    for (const Case& c : cases) {
        Frame frame = PatternFrame();
        const Frame before = frame;
        Draw(c.variant, frame, 40, 100, c.text);
        EXPECT_EQ(frame, before) << static_cast<int>(c.variant) << " '" << c.text << "'";
    }
}

TEST(TextDrawing, XorTwiceRestoresAndInvertsBlackAndWhite) {
    Frame frame = PatternFrame();
    const Frame before = frame;
    gfx::DrawTextXor(frame.data(), 60, 82, "Zim Qelth?");
    // Without this check a draw that did nothing would pass the restore test below.
    EXPECT_NE(frame, before);
    gfx::DrawTextXor(frame.data(), 60, 82, "Zim Qelth?");
    EXPECT_EQ(frame, before);

    BlockFont font;
    for (const std::uint8_t ground : {std::uint8_t{0}, std::uint8_t{255}}) {
        Frame flat(Width * Height, ground);
        gfx::DrawTextXor(flat.data(), 60, 82, "B");
        // From x = 60 the block covers columns 76 to 83 and rows 82 to 97. Two probes are its
        // opposite corners; the other two lie one column left of it and one row below it.
        EXPECT_EQ(flat[82 * Width + 76], 255 - ground);
        EXPECT_EQ(flat[97 * Width + 83], 255 - ground);
        EXPECT_EQ(flat[82 * Width + 75], ground);
        EXPECT_EQ(flat[98 * Width + 76], ground);
    }
}

// Character i (from 1) covers columns x + 16 i .. x + 16 i + 7 and rows
// y .. y + 15; a space in between still takes its 16 columns.
TEST(TextDrawing, CharactersSitSixteenApartStartingSixteenRightOfX) {
    BlockFont font;
    const struct Case {
        Variant variant;
        int x;
        int y;
        std::string_view text;
        std::vector<int> blockLefts;
    } cases[] = {
        {Variant::Solid, 30, 20, "B", {46}},
        {Variant::Solid, 40, 135, "B B", {56, 88}},
        {Variant::Xor, 60, 82, "BB  B", {76, 92, 140}},
        {Variant::Xor, -16, 0, "B", {0}},
        {Variant::Gradient, 0, 100, "BBBBBBB", {100, 116, 132, 148, 164, 180, 196}},
        {Variant::Gradient, 0, 184, "B B", {132, 164}},
    };
    for (const Case& c : cases) {
        Frame frame = PatternFrame();
        const Frame before = frame;
        Draw(c.variant, frame, c.x, c.y, c.text);
        std::set<int> expectedColumns;
        for (int left : c.blockLefts) {
            for (int b = 0; b < 8; ++b) expectedColumns.insert(left + b);
        }
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const bool covered = y >= c.y && y < c.y + 16 && expectedColumns.count(x) != 0;
                const std::uint8_t old = before[y * Width + x];
                const std::uint8_t now = frame[y * Width + x];
                // ASSERT ends the test at the first wrong pixel instead of reporting up to 64000
                // of them. Covered gradient pixels are not compared here; the next test checks
                // their colours.
                if (!covered) {
                    ASSERT_EQ(now, old) << "'" << c.text << "' at " << x << "," << y;
                } else if (c.variant == Variant::Xor) {
                    ASSERT_EQ(now, old ^ 255) << "'" << c.text << "' at " << x << "," << y;
                } else if (c.variant == Variant::Solid) {
                    ASSERT_EQ(now, 255) << "'" << c.text << "' at " << x << "," << y;
                }
            }
        }
    }
}

TEST(TextDrawing, GradientDependsOnlyOnPlaceInGlyph) {
    BlockFont font;
    Frame frame(Width * Height, 0);
    gfx::DrawTextGradient(frame.data(), 100, "BBBBBBB");
    for (int i = 0; i < 7; ++i) {
        const int left = 100 + 16 * i;
        EXPECT_EQ(frame[100 * Width + left], 20) << "top-left of glyph " << i;
        EXPECT_EQ(frame[115 * Width + left + 7], 196) << "bottom-right of glyph " << i;
        for (int r = 0; r < 16; ++r) {
            for (int b = 0; b < 8; ++b) {
                // The colour grows by 8 for each step right or down within the glyph: from 20 at
                // the top-left to (7 + 15) * 8 + 20 = 196 at the bottom-right. The glyph's number
                // i is not in the formula, so all seven must look the same.
                ASSERT_EQ(frame[(100 + r) * Width + left + b], (b + r) * 8 + 20)
                    << "glyph " << i << " row " << r << " bit " << b;
            }
        }
    }

    // A glyph with only its two corner bits gives exactly those two colours.
    Frame sparse(Width * Height, 0);
    // On a ground of 0 each drawn pixel counts as changed, because the gradient's lowest colour is
    // 20.
    const Frame before = sparse;
    gfx::DrawTextGradient(sparse.data(), 40, "D");
    const std::vector<Cell> cells = ChangedCells(before, sparse);
    // Frame order runs row by row, so the top-left corner comes first. One character starts at
    // column 148, which puts the other corner at 148 + 7 = 155 and 40 + 15 = 55.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].x, 148);
    EXPECT_EQ(cells[0].y, 40);
    EXPECT_EQ(sparse[40 * Width + 148], 20);
    EXPECT_EQ(cells[1].x, 155);
    EXPECT_EQ(cells[1].y, 55);
    EXPECT_EQ(sparse[55 * Width + 155], 196);
}

// Clear glyph bits leave the frame alone: the lettering has no box around it.
TEST(TextDrawing, ClearBitsLeaveTheFrameAlone) {
    // The ground of 7 differs from the solid colour 255, so counting the two values separates
    // drawn pixels from untouched ones.
    Frame frame(Width * Height, 7);
    gfx::DrawTextSolid(frame.data(), 30, 20, "Coding");
    const std::size_t set = static_cast<std::size_t>(std::count(frame.begin(), frame.end(), 255));
    const std::size_t kept = static_cast<std::size_t>(std::count(frame.begin(), frame.end(), 7));
    std::size_t bits = 0;
    for (char ch : std::string_view("Coding")) {
        for (int r = 0; r < 16; ++r) {
            // Set bits can be added up because glyphs 8 wide and 16 apart never overlap. The cast
            // keeps the index from going negative where char is signed.
            bits += static_cast<std::size_t>(
                std::popcount(assets::Font8x16[static_cast<unsigned char>(ch) * 16 + r]));
        }
    }
    EXPECT_EQ(set, bits);
    // The two counts must fill the frame: a pixel of any third value would make the sum fall
    // short.
    EXPECT_EQ(set + kept, frame.size());
}

// The view points into the font table and copies nothing. Its length is given as 16, so zero bytes
// belong to the glyph and do not end it.
std::string_view GlyphOf(unsigned char code) {
    return {reinterpret_cast<const char*>(&assets::Font8x16[code * 16]), 16};
}

bool Blank(unsigned char code) {
    const std::string_view glyph = GlyphOf(code);
    return std::all_of(glyph.begin(), glyph.end(), [](char byte) { return byte == 0; });
}

TEST(Font, EveryCharacterTheScenesDrawHasAGlyph) {
    const std::string_view texts[] = {"VELMORA",     "DUSTANE",
                                      "PRESENTS",    "Vor Nal Ket",
                                      "Zim Qelth?",  "Greetz",
                                      "in no order", "Coding",
                                      "Halvostin",   "Music",
                                      "Quensel",     "Graphics",
                                      "Fasseri",     "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                      "0123456789"};
    for (std::string_view text : texts) {
        for (char ch : text) {
            // A space is skipped because its glyph has to be blank, as the next test demands.
            if (ch == ' ') continue;
            EXPECT_FALSE(Blank(static_cast<unsigned char>(ch))) << "'" << ch << "' in " << text;
        }
    }
}

TEST(Font, PrintableGlyphsAreDistinctAndOtherCodesBlank) {
    EXPECT_TRUE(Blank(' '));
    std::set<std::string_view> seen;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<unsigned char>(code);
        if (code > ' ' && code < 127) {
            EXPECT_FALSE(Blank(c)) << "code " << code;
            // The set compares the 16 bytes and not the addresses, so insert fails when two codes
            // from 33 to 126 share a shape.
            EXPECT_TRUE(seen.insert(GlyphOf(c)).second) << "code " << code << " repeats a glyph";
        } else if (code != ' ') {
            EXPECT_TRUE(Blank(c)) << "code " << code;
        }
    }
}

TEST(Font, SelectFontGivesTheEightBySixteenTable) {
    // Cleared first, so that a pointer left over from an earlier test cannot pass for the work of
    // SelectFont.
    gfx::FontPtr = nullptr;
    gfx::SelectFont(6);
    EXPECT_EQ(gfx::FontPtr, assets::Font8x16.data());
}

}  // namespace
}  // namespace qelth::testing
