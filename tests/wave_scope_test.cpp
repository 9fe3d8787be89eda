// The wave scope scene: its wave tables, the wrap-around index rule, one
// curve, and the scene's timing and dimming on the offline machine.
#include "scenes/wave_scope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/shared_tables.hpp"

namespace qelth::testing {
namespace {

struct WaveSample {
    int i;
    int wave1, wave2, wave3;
};

const WaveSample WaveSamples[] = {
    {0, 99, 10, 25},  {1, 100, 10, 25},    {10, 111, 6, 24},    {32, 134, -10, 18},
    {63, 149, 10, 0}, {100, 130, -9, -19}, {127, 100, 10, -25}, {128, 98, 10, -25},
    {191, 49, 10, 0}, {200, 50, 7, 5},     {254, 98, 10, 25},   {255, 99, 10, 25},
};

class WaveTableSamples : public ::testing::TestWithParam<WaveSample> {};

TEST_P(WaveTableSamples, MatchTheirFormulas) {
    static const scenes::WaveTables tables = scenes::BuildWaveTables();
    const WaveSample& s = GetParam();
    EXPECT_EQ(tables.wave1[s.i], s.wave1);
    EXPECT_EQ(tables.wave2[s.i], s.wave2);
    EXPECT_EQ(tables.wave3[s.i], s.wave3);
}

INSTANTIATE_TEST_SUITE_P(Entries, WaveTableSamples, ::testing::ValuesIn(WaveSamples),
                         [](const auto& test) { return "Index" + std::to_string(test.param.i); });

TEST(WaveTables, RangesAddUpTo14Through184) {
    const scenes::WaveTables t = scenes::BuildWaveTables();
    EXPECT_EQ(*std::min_element(t.wave1.begin(), t.wave1.end()), 49);
    EXPECT_EQ(*std::max_element(t.wave1.begin(), t.wave1.end()), 149);
    EXPECT_EQ(*std::min_element(t.wave2.begin(), t.wave2.end()), -10);
    EXPECT_EQ(*std::max_element(t.wave2.begin(), t.wave2.end()), 10);
    EXPECT_EQ(*std::min_element(t.wave3.begin(), t.wave3.end()), -25);
    EXPECT_EQ(*std::max_element(t.wave3.begin(), t.wave3.end()), 25);
}

struct IndexCase {
    int x, phase, index;
};

// A negative sum wraps to 65536 + sum before the remainder by 255: -1 gives
// 0 and -2 gives 254, so index 0 comes twice.
const IndexCase IndexCases[] = {
    {1, -5, 252},    {2, -5, 253}, {3, -5, 254},    {4, -5, 0},     {5, -5, 0},
    {6, -5, 1},      {7, -5, 2},   {1, 250, 251},   {5, 250, 0},    {6, 250, 1},
    {319, 1000, 44}, {1, -255, 2}, {319, -254, 65}, {254, -254, 0},
};

class WaveIndexRule : public ::testing::TestWithParam<IndexCase> {};

TEST_P(WaveIndexRule, WrapsNegativeSumsAsUnsigned16Bit) {
    const IndexCase& c = GetParam();
    EXPECT_EQ(scenes::WaveIndex(c.x, c.phase), c.index) << "x " << c.x << " phase " << c.phase;
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveIndexRule, ::testing::ValuesIn(IndexCases));

TEST(WaveCurve, OnePixelPerColumnAtTheWavesSum) {
    core::SharedTables shared;
    const scenes::WaveTables t = scenes::BuildWaveTables();
    std::uint8_t* frame = core::WorkScreen;
    scenes::DrawWaveCurve(frame, t, 250, -5, 300);
    for (int x = 0; x < 320; ++x) {
        std::vector<int> rows;
        for (int y = 0; y < 200; ++y) {
            if (frame[y * 320 + x] != 0) rows.push_back(y);
        }
        if (x == 0) {
            EXPECT_TRUE(rows.empty()) << "column 0 is never drawn";
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << "column " << x;
        const int want = t.wave2[scenes::WaveIndex(x, -5)] + t.wave1[scenes::WaveIndex(x, 250)] +
                         t.wave3[scenes::WaveIndex(x, 300)];
        EXPECT_EQ(rows[0], want) << "column " << x;
        EXPECT_EQ(frame[rows[0] * 320 + x], 255);
    }
}

}  // namespace
}  // namespace qelth::testing
