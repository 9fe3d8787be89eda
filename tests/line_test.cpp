// DrawLine: the offset-based error-term walk, pixel for pixel.
#include "gfx/line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace qelth::testing {
namespace {

using Pixel = std::pair<int, int>;

// One run of DrawLineTest. The ends are kept in drawing order, because swapping them can change
// the pixels. The order within pixels is free, since the test compares sets, but none may be
// listed twice: the list's size is also the expected count of written bytes.
struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    std::vector<Pixel> pixels;
};

// A frame with the guard byte, so a walk that strays can be seen.
struct LineFrame {
    // 320 x 200 pixels take offsets 0 to 63999; offset 64000 is the guard.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(64001, 0);

    // Turns each offset back into x and y: 2249 is 7 * 320 + 9, so it gives {9, 7}. The guard is
    // left out.
    std::set<Pixel> Lit(std::uint8_t colour) const {
        std::set<Pixel> lit;
        for (int o = 0; o < 64000; ++o) {
            if (bytes[o] == colour) lit.insert({o % 320, o / 320});
        }
        return lit;
    }
    // Counts the guard too, and bytes of whatever colour, so it catches strays that Lit misses. It
    // needs a frame that started at zero.
    int NonZero() const {
        return static_cast<int>(
            std::count_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }));
    }
};

// Forward and SwappedGivesOtherPixels differ only at x = 2, where the line is exactly halfway
// between rows: each stays on the row it started from, 0 or 1.
const LineCase LineCases[] = {
    {"SinglePoint", 10, 10, 10, 10, {{10, 10}}},
    {"Flat", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
    {"Steep", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
    {"DiagonalTakesFlatBranch", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    {"Forward", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
    {"SwappedGivesOtherPixels", 4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
    {"LeftwardsUpwardsSteep",
     319,
     199,
     317,
     194,
     {{319, 199}, {319, 198}, {318, 197}, {318, 196}, {317, 195}, {317, 194}}},
    {"AcrossTheScreen", 0, 100, 319, 100, {}},  // filled in by the test: the whole row
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in LineCase's namespace.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '(' << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ')';
}

class DrawLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(DrawLineTest, WritesExactlyThePixelsOfTheWalk) {
    const LineCase& c = GetParam();
    std::vector<Pixel> expected = c.pixels;
    if (expected.empty()) {
        for (int x = 0; x < 320; ++x) expected.push_back({x, 100});
    }
    LineFrame frame;
    gfx::DrawLine(frame.bytes.data(), c.x1, c.y1, c.x2, c.y2, 77);
    EXPECT_EQ(frame.Lit(77), std::set<Pixel>(expected.begin(), expected.end()));
    EXPECT_EQ(frame.NonZero(), static_cast<int>(expected.size()));
    EXPECT_EQ(frame.bytes[64000], 0);
}

// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, DrawLineTest, ::testing::ValuesIn(LineCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DrawLine, StoresTheColourUnchangedOverWhatIsThere) {
    LineFrame frame;
    // A background other than zero shows up blending: 200 | 5 would leave 205, not 5.
    std::fill(frame.bytes.begin(), frame.bytes.begin() + 64000, 200);
    gfx::DrawLine(frame.bytes.data(), 3, 7, 9, 7, 5);
    for (int x = 3; x <= 9; ++x) EXPECT_EQ(frame.bytes[7 * 320 + x], 5) << x;
    EXPECT_EQ(frame.bytes[7 * 320 + 2], 200);
    EXPECT_EQ(frame.bytes[7 * 320 + 10], 200);
}

// Every line between points of a grid over the screen, edges and corners
// included: max(dx, dy) + 1 pixels, one on each step of the longer axis,
// both endpoints lit, nothing written outside the line.
TEST(DrawLine, EveryLineIsConnectedAndEndsOnItsEndpoints) {
    // 30 points give 900 ordered pairs, so each line is drawn in both directions and single points
    // are included.
    const int xs[] = {0, 1, 57, 160, 318, 319};
    const int ys[] = {0, 1, 99, 198, 199};
    for (int x1 : xs) {
        for (int y1 : ys) {
            for (int x2 : xs) {
                for (int y2 : ys) {
                    LineFrame frame;
                    gfx::DrawLine(frame.bytes.data(), x1, y1, x2, y2, 9);
                    const std::set<Pixel> lit = frame.Lit(9);
                    const int expected = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
                    ASSERT_EQ(static_cast<int>(lit.size()), expected)
                        << x1 << "," << y1 << " -> " << x2 << "," << y2;
                    ASSERT_TRUE(lit.count({x1, y1}) && lit.count({x2, y2}));
                    const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
                    std::set<int> major;
                    // As many distinct values as pixels means no two share a step: {0, 0} to {57,
                    // 99} needs 100 different y values.
                    for (const Pixel& p : lit) major.insert(steep ? p.second : p.first);
                    ASSERT_EQ(static_cast<int>(major.size()), expected);
                    ASSERT_EQ(frame.NonZero(), expected);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qelth::testing
