// The two linked pictures: their PCX headers, the shape of their run-length
// data, the indices they use, and that the painter still makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "assets/pictures.hpp"
#include "gfx/pcx.hpp"
#include "tests/module_fixtures.hpp"

namespace qelth::testing {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint16_t Word(Bytes file, std::size_t offset) {
    return static_cast<std::uint16_t>(file[offset] | file[offset + 1] << 8);
}

// A strict reading of the data, independent of the decoder under test:
// 200 rows of exactly 320 pixels, no run reaching past its row.
struct Layout {
    std::vector<std::uint8_t> pixels;
    std::size_t dataEnd = 0;  // offset of the first byte after the image
    int runsCrossingRows = 0;
    int countZeroRuns = 0;
    bool complete = false;
};

Layout Read(Bytes file) {
    Layout layout;
    std::size_t p = 128;
    for (int row = 0; row < 200 && p < file.size(); ++row) {
        int column = 0;
        while (column < 320 && p < file.size()) {
            std::uint8_t value = file[p++];
            int count = 1;
            if (value >= 192) {
                count = value & 63;
                if (count == 0) ++layout.countZeroRuns;
                if (p >= file.size()) return layout;
                value = file[p++];
            }
            if (column + count > 320) ++layout.runsCrossingRows;
            layout.pixels.insert(layout.pixels.end(), static_cast<std::size_t>(count), value);
            column += count;
        }
    }
    layout.dataEnd = p;
    layout.complete = layout.pixels.size() == 64000;
    return layout;
}

struct PictureCase {
    const char* name;
    Bytes file;
    std::uint16_t paletteType;
    std::uint16_t screenWidth;
    std::uint16_t screenHeight;
    bool egaPaletteZero;
    int lowestIndex;   // no index below this
    int highestIndex;  // the highest index used
    std::size_t minDistinct, maxDistinct;
};

const PictureCase Pictures[] = {
    {"LogoPicture", assets::LogoPicture, 0, 0, 0, false, 4, 254, 190, 205},
    {"LetterPicture", assets::LetterPicture, 1, 320, 200, true, 0, 169, 94, 100},
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.file.size() << " bytes, palette type " << c.paletteType;
}

class LinkedPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(LinkedPicture, HeaderFields) {
    const PictureCase& c = GetParam();
    const Bytes f = c.file;
    ASSERT_GE(f.size(), 128u);
    const struct Field {
        std::size_t offset;
        int size;
        int value;
    } fields[] = {
        {0, 1, 10},
        {1, 1, 5},
        {2, 1, 1},
        {3, 1, 8},
        {4, 2, 0},
        {6, 2, 0},
        {8, 2, 319},
        {10, 2, 199},
        {12, 2, 320},
        {14, 2, 200},
        {64, 1, 0},
        {65, 1, 1},
        {66, 2, 320},
        {68, 2, c.paletteType},
        {70, 2, c.screenWidth},
        {72, 2, c.screenHeight},
    };
    for (const Field& field : fields) {
        const int value = field.size == 1 ? f[field.offset] : Word(f, field.offset);
        EXPECT_EQ(value, field.value) << c.name << " offset " << field.offset;
    }
    const auto ega = f.subspan(16, 48);
    if (c.egaPaletteZero) {
        EXPECT_TRUE(std::all_of(ega.begin(), ega.end(), [](std::uint8_t b) { return b == 0; }));
    } else {
        EXPECT_TRUE(std::any_of(ega.begin(), ega.end(), [](std::uint8_t b) { return b != 0; }));
        EXPECT_TRUE(std::all_of(ega.begin(), ega.end(), [](std::uint8_t b) { return b < 0x80; }))
            << c.name << ": the 16-colour field holds small values";
    }
    const auto filler = f.subspan(74, 54);
    EXPECT_TRUE(std::all_of(filler.begin(), filler.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_P(LinkedPicture, RowsRunsAndPalettePlacement) {
    const PictureCase& c = GetParam();
    const Layout layout = Read(c.file);
    ASSERT_TRUE(layout.complete) << c.name;
    EXPECT_EQ(layout.runsCrossingRows, 0) << c.name;
    EXPECT_EQ(layout.countZeroRuns, 0) << c.name;
    // The marker follows the image directly, and the palette ends the file.
    ASSERT_LT(layout.dataEnd, c.file.size());
    EXPECT_EQ(c.file[layout.dataEnd], 0x0C) << c.name;
    EXPECT_EQ(c.file.size(), layout.dataEnd + 1 + 768) << c.name;
    // About 24 KB of image data, as a textured full-screen picture packs.
    const std::size_t data = layout.dataEnd - 128;
    EXPECT_GE(data, 20000u) << c.name;
    EXPECT_LE(data, 28000u) << c.name;
    // Every palette component is the 8-bit form of a 6-bit DAC value.
    for (std::size_t i = layout.dataEnd + 1; i < c.file.size(); ++i) {
        const int six = c.file[i] >> 2;
        ASSERT_EQ(c.file[i], six * 4 + six / 16) << c.name << " palette byte " << i;
    }
}

TEST_P(LinkedPicture, IndicesUsed) {
    const PictureCase& c = GetParam();
    const Layout layout = Read(c.file);
    ASSERT_TRUE(layout.complete);
    const std::set<int> distinct(layout.pixels.begin(), layout.pixels.end());
    EXPECT_GE(*distinct.begin(), c.lowestIndex) << c.name;
    EXPECT_EQ(*distinct.rbegin(), c.highestIndex) << c.name;
    EXPECT_EQ(distinct.count(255), 0u) << c.name << " must not use the transparent index";
    EXPECT_GE(distinct.size(), c.minDistinct) << c.name;
    EXPECT_LE(distinct.size(), c.maxDistinct) << c.name;
}

// The decoder reads the pictures as the strict reading above does.
TEST_P(LinkedPicture, DecoderAgrees) {
    const PictureCase& c = GetParam();
    const Layout layout = Read(c.file);
    std::vector<std::uint8_t> frame(64000, 0xFF);
    gfx::DecodePcx(0, 0, c.file, frame.data(), 0);
    EXPECT_EQ(frame, layout.pixels) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, LinkedPicture, ::testing::ValuesIn(Pictures),
                         [](const auto& test) { return std::string(test.param.name); });

// The light-ray scene reads the letters as light: a black ground over about
// five eighths of the frame, and rope whose brightest strands reach the top.
TEST(LetterPicture, BrightnessDistribution) {
    const Layout layout = Read(assets::LetterPicture);
    ASSERT_TRUE(layout.complete);
    const auto zeros = std::count(layout.pixels.begin(), layout.pixels.end(), 0);
    EXPECT_NEAR(static_cast<double>(zeros) / 64000.0, 5.0 / 8.0, 0.03);
    EXPECT_GE(std::count(layout.pixels.begin(), layout.pixels.end(), 169), 100);
    // Both halves of the frame hold a letter.
    for (int half = 0; half < 2; ++half) {
        int lit = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = half * 160; x < half * 160 + 160; ++x)
                lit += layout.pixels[y * 320 + x] != 0;
        }
        EXPECT_GT(lit, 8000) << "half " << half;
    }
}

std::vector<std::uint8_t> Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The committed pictures are exactly what tools/paint makes.
TEST(Paint, RegeneratesTheCommittedPicturesByteForByte) {
    const std::filesystem::path paint =
        std::filesystem::path(QELTH_BINARY).parent_path() / "tools" / "paint" / "paint";
    ASSERT_TRUE(std::filesystem::exists(paint)) << paint;
    // A folder of this run's own: two runs of the tests at once never share it.
    const TempFolder folder;
    const std::filesystem::path& dir = folder.Path();
    const std::string command = paint.string() + " --pcx " + dir.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const struct Case {
        const char* file;
        Bytes embedded;
    } cases[] = {{"logo.pcx", assets::LogoPicture}, {"letters.pcx", assets::LetterPicture}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> painted = Slurp(dir / c.file);
        EXPECT_TRUE(
            std::equal(painted.begin(), painted.end(), c.embedded.begin(), c.embedded.end()))
            << c.file << " differs from the painter's output";
    }
}

}  // namespace
}  // namespace qelth::testing
