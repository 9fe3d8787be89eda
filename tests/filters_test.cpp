// BlurFade and SmearUp: the in-place order and the exact values it gives.
#include "gfx/filters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace qelth::testing {
namespace {

// A 320 x 200 frame with its zero guard byte.
struct Frame {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(64001, 0);
    std::uint8_t& At(int x, int y) { return bytes[y * 320 + x]; }
    std::uint8_t* data() { return bytes.data(); }
};

struct Expected {
    int x, y, value;
};

// Checks the listed pixels and that every other pixel is 0.
void ExpectOnly(Frame& frame, const std::vector<Expected>& expected) {
    Frame want;
    for (const Expected& e : expected) want.At(e.x, e.y) = static_cast<std::uint8_t>(e.value);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(frame.At(x, y), want.At(x, y)) << "at (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(frame.bytes[64000], 0);
}

struct FilterCase {
    const char* name;
    void (*filter)(std::uint8_t*);
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class BothFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(BothFilters, AllZeroFrameStaysZero) {
    Frame frame;
    GetParam().filter(frame.data());
    ExpectOnly(frame, {});
}

INSTANTIATE_TEST_SUITE_P(Filters, BothFilters,
                         ::testing::Values(FilterCase{"BlurFade", gfx::BlurFade},
                                           FilterCase{"SmearUp", gfx::SmearUp}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(BlurFade, SinglePixelSpreadsTowardsTheLowerRight) {
    Frame frame;
    frame.At(10, 10) = 255;
    gfx::BlurFade(frame.data());
    // The in-place order: (10, 9) already holds 62 when (11, 9) is computed.
    ExpectOnly(frame, {{10, 9, 62},
                       {11, 9, 14},
                       {12, 9, 2},
                       {9, 10, 62},
                       {10, 10, 30},
                       {11, 10, 10},
                       {12, 10, 2},
                       {9, 11, 14},
                       {10, 11, 10},
                       {11, 11, 4},
                       {9, 12, 2},
                       {10, 12, 2}});
}

TEST(BlurFade, AllWhiteFrameKeepsItsBorder) {
    Frame frame;
    std::fill(frame.bytes.begin(), frame.bytes.begin() + 64000, 255);
    gfx::BlurFade(frame.data());
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool border = x == 0 || x == 319 || y == 0 || y == 199;
            const int want = border ? 255 : (x == 1 && y == 1 ? 254 : 253);
            ASSERT_EQ(frame.At(x, y), want) << "at (" << x << ", " << y << ")";
        }
    }
}

// The trail of one drawn pixel dies out: every pass lowers what is left.
TEST(BlurFade, AnythingDrawnOnceFadesToBlack) {
    Frame frame;
    for (int x = 100; x < 110; ++x) frame.At(x, 100) = 255;
    int passes = 0;
    while (std::any_of(frame.bytes.begin(), frame.bytes.end(), [](std::uint8_t b) { return b; })) {
        gfx::BlurFade(frame.data());
        ASSERT_LT(++passes, 300);
    }
}

// A noisy frame, the same every run.
Frame NoiseFrame(std::uint32_t seed) {
    Frame frame;
    for (int o = 0; o < 64000; ++o) {
        seed = seed * 1664525u + 1013904223u;
        frame.bytes[o] = static_cast<std::uint8_t>(seed >> 24);
    }
    return frame;
}

// The plain in-place order, pixel by pixel: rows top to bottom, pixels left
// to right.
void PlainBlurFade(Frame& frame) {
    for (int y = 1; y <= 198; ++y) {
        for (int x = 1; x <= 318; ++x) {
            int s = (frame.At(x, y - 1) + frame.At(x, y + 1) + frame.At(x + 1, y) +
                     frame.At(x - 1, y)) /
                    4;
            if (s != 0) --s;
            frame.At(x, y) = static_cast<std::uint8_t>(s);
        }
    }
}

// Every byte of each frame, the last rows and columns included, must agree.
struct BlurFrameCase {
    const char* name;
    std::function<Frame()> make;
};

void PrintTo(const BlurFrameCase& c, std::ostream* os) {
    *os << c.name;
}

// Each pixel from a function of its place; `value` gets x, y and a running
// noise byte.
Frame PaintedFrame(const std::function<int(int, int, std::uint8_t)>& value) {
    Frame frame = NoiseFrame(77);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            frame.At(x, y) = static_cast<std::uint8_t>(value(x, y, frame.At(x, y)));
        }
    }
    return frame;
}

bool OnBorder(int x, int y) {
    return x == 0 || x == 319 || y == 0 || y == 199;
}

class BlurFadeOrder : public ::testing::TestWithParam<BlurFrameCase> {};

// The vector pass and the scalar one give the plain order's frame, pass
// after pass (later passes start from what the earlier ones left).
TEST_P(BlurFadeOrder, EveryPathGivesThePlainInPlaceOrder) {
    Frame plain = GetParam().make();
    Frame fast = plain;
    Frame scalar = plain;
    for (int pass = 1; pass <= 3; ++pass) {
        PlainBlurFade(plain);
        gfx::BlurFade(fast.data());
        gfx::BlurFadeScalar(scalar.data());
        for (int o = 0; o < 64001; ++o) {
            ASSERT_EQ(fast.bytes[o], plain.bytes[o])
                << "BlurFade, pass " << pass << " at (" << o % 320 << ", " << o / 320 << ")";
            ASSERT_EQ(scalar.bytes[o], plain.bytes[o])
                << "BlurFadeScalar, pass " << pass << " at (" << o % 320 << ", " << o / 320 << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BlurFadeOrder,
    ::testing::Values(
        BlurFrameCase{"Noise1", [] { return NoiseFrame(1); }},
        BlurFrameCase{"Noise99", [] { return NoiseFrame(99); }},
        BlurFrameCase{"Noise4242", [] { return NoiseFrame(4242); }},
        BlurFrameCase{"AllZero", [] { return PaintedFrame([](int, int, int) { return 0; }); }},
        BlurFrameCase{"All255", [] { return PaintedFrame([](int, int, int) { return 255; }); }},
        // Values 0..3: averages of 0 and 1, where the minus 1 stops at 0.
        BlurFrameCase{"RoundingNearZero",
                      [] { return PaintedFrame([](int, int, int n) { return n & 3; }); }},
        // Values 252..255: the largest sums, 1008..1020.
        BlurFrameCase{"RoundingNear255",
                      [] { return PaintedFrame([](int, int, int n) { return 252 + (n & 3); }); }},
        // Only the border rows and columns lit: what feeds in from them.
        BlurFrameCase{"LitBorder",
                      [] {
                          return PaintedFrame(
                              [](int x, int y, int n) { return OnBorder(x, y) ? n | 128 : 0; });
                      }},
        BlurFrameCase{"DarkBorder",
                      [] {
                          return PaintedFrame(
                              [](int x, int y, int n) { return OnBorder(x, y) ? 0 : n | 128; });
                      }},
        // Lit first and last rows and columns of the inner area beside a
        // dark border, so every value they pass on is their own.
        BlurFrameCase{"LitInnerEdges",
                      [] {
                          return PaintedFrame([](int x, int y, int) {
                              const bool edge = x == 1 || x == 318 || y == 1 || y == 198;
                              return edge && !OnBorder(x, y) ? 255 : 0;
                          });
                      }},
        BlurFrameCase{
            "Checkerboard",
            [] { return PaintedFrame([](int x, int y, int) { return (x + y) % 2 * 255; }); }},
        // Every column and every row different: a pixel taken from the
        // wrong place shows.
        BlurFrameCase{
            "Ramps",
            [] { return PaintedFrame([](int x, int y, int) { return (3 * x + 7 * y) & 255; }); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SmearUp, SinglePixelRisesAndSpreads) {
    Frame frame;
    frame.At(10, 10) = 255;
    gfx::SmearUp(frame.data());
    ExpectOnly(frame, {{9, 9, 63}, {10, 9, 63}, {11, 9, 63}, {10, 10, 63}});
}

TEST(SmearUp, NeverWritesTheBottomRow) {
    Frame frame;
    frame.At(100, 199) = 200;
    gfx::SmearUp(frame.data());
    ExpectOnly(frame, {{99, 198, 50}, {100, 198, 50}, {101, 198, 50}, {100, 199, 200}});
}

// The linear offsets wrap at the row ends: (319, y) is the lower-left term
// of (0, y) in its own row, and (0, y) the lower-right term of (319, y - 2).
struct WrapCase {
    const char* name;
    int x, y;
    std::vector<Expected> expected;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << "240 at (" << c.x << ", " << c.y << ")";
}

class SmearUpWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(SmearUpWrap, RowEndsFeedTheOtherSide) {
    const WrapCase& c = GetParam();
    Frame frame;
    frame.At(c.x, c.y) = 240;
    gfx::SmearUp(frame.data());
    ExpectOnly(frame, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmearUpWrap,
    ::testing::Values(
        WrapCase{"RightEdge", 319, 50, {{318, 49, 60}, {319, 49, 60}, {0, 50, 60}, {319, 50, 60}}},
        WrapCase{"LeftEdge", 0, 50, {{0, 49, 60}, {1, 49, 60}, {319, 48, 60}, {0, 50, 60}}}),
    [](const auto& test) { return std::string(test.param.name); });

// Under a full bottom row, row 198 gets three terms of it, except at the
// ends: (0, 198) takes (319, 198) of its own row as lower-left, and the last
// pixel written, (319, 198), takes the zero guard byte as lower-right.
TEST(SmearUp, RowEndsAboveAFullBottomRow) {
    Frame frame;
    for (int x = 0; x < 320; ++x) frame.At(x, 199) = 252;
    gfx::SmearUp(frame.data());
    EXPECT_EQ(frame.At(0, 198), 126);
    EXPECT_EQ(frame.At(1, 198), 189);
    EXPECT_EQ(frame.At(318, 198), 189);
    EXPECT_EQ(frame.At(319, 198), 126);
    EXPECT_EQ(frame.At(0, 197), 0);
}

// Same result as computing every new value from the old frame first.
TEST(SmearUp, InPlaceEqualsTwoBufferPass) {
    Frame frame = NoiseFrame(12345);
    const std::vector<std::uint8_t> old = frame.bytes;
    gfx::SmearUp(frame.data());
    for (int o = 0; o < 64000; ++o) {
        const int want =
            o < 63680 ? (old[o] + old[o + 319] + old[o + 320] + old[o + 321]) / 4 : old[o];
        ASSERT_EQ(frame.bytes[o], want) << o;
    }
}

}  // namespace
}  // namespace qelth::testing
