// The window's on-screen display: what it says, where it draws (never over
// the picture's centre), the bar of the show and the key list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/font.hpp"
#include "live/show_display.hpp"
#include "live/window_keys.hpp"

namespace qelth::testing {
namespace {

using live::DisplayHeight;
using live::DisplayWidth;

constexpr std::int64_t Second = platform::SampleRate;

std::vector<std::uint32_t> Drawn(const live::DisplayState& state) {
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(DisplayWidth * DisplayHeight),
                                    0x12345678u);
    live::DrawDisplay(state, argb);
    return argb;
}

std::uint32_t At(const std::vector<std::uint32_t>& argb, int x, int y) {
    return argb[static_cast<std::size_t>(y * DisplayWidth + x)];
}

live::DisplayState Tunnel() {
    live::DisplayState state;
    state.scene = "tunnel";
    state.position = {13, 20};
    state.sample = 83 * Second + Second / 2;
    state.showEnd = 275 * Second;
    state.sceneStarts = {0, 40 * Second, 83 * Second, 130 * Second};
    return state;
}

TEST(ShowDisplay, SaysWhereTheShowStands) {
    struct Case {
        const char* name;
        bool paused;
        bool muted;
        std::int64_t showEnd;
        const char* times;
        const char* flags;
    };
    const Case cases[] = {
        {"playing", false, false, 275 * Second, "01:23 / 04:35", ""},
        {"paused", true, false, 275 * Second, "01:23 / 04:35", "PAUSED"},
        {"muted", false, true, 275 * Second, "01:23 / 04:35", "MUTED"},
        {"paused and muted", true, true, 275 * Second, "01:23 / 04:35", "PAUSED  MUTED"},
        {"length not known yet", false, false, 0, "01:23 / --:--", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        live::DisplayState state = Tunnel();
        state.paused = c.paused;
        state.muted = c.muted;
        state.showEnd = c.showEnd;
        const live::DisplayText text = live::TextOf(state);
        EXPECT_EQ(text.scene, "tunnel");
        EXPECT_EQ(text.position, "13:20");
        EXPECT_EQ(text.times, c.times);
        EXPECT_EQ(text.flags, c.flags);
    }
}

TEST(ShowDisplay, MinutesAndSecondsCutDown) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00"},           {Second - 1, "00:00"},    {59 * Second + Second - 1, "00:59"},
        {61 * Second, "01:01"}, {3600 * Second, "60:00"}, {-5, "00:00"},
    };
    for (const auto& [samples, text] : cases) EXPECT_EQ(live::MinutesAndSeconds(samples), text);
}

// Whatever it says, the show's place keeps to its two bands: every pixel
// outside them is left transparent, and the picture's centre is not in them.
TEST(ShowDisplay, KeepsClearOfThePicturesCentre) {
    live::DisplayState longest = Tunnel();
    longest.scene = std::string(30, 'W');
    longest.paused = true;
    longest.muted = true;
    for (const live::DisplayState& state : {Tunnel(), longest, live::DisplayState{}}) {
        const std::vector<std::uint32_t> argb = Drawn(state);
        std::size_t drawn = 0;
        for (int y = 0; y < DisplayHeight; ++y) {
            const bool inBand = std::any_of(
                live::DisplayBands().begin(), live::DisplayBands().end(),
                [&](const live::Band& band) { return y >= band.top && y < band.bottom; });
            for (int x = 0; x < DisplayWidth; ++x) {
                if (inBand) {
                    drawn += At(argb, x, y) != 0;
                } else {
                    ASSERT_EQ(At(argb, x, y), 0u) << x << "," << y;
                }
            }
        }
        EXPECT_GT(drawn, 0u);
    }
    for (const live::Band& band : live::DisplayBands()) {
        EXPECT_TRUE(band.bottom <= DisplayHeight / 4 || band.top >= DisplayHeight * 3 / 4)
            << band.top << ".." << band.bottom;
    }
}

// The scene's name is drawn in the project's font: each glyph's set pixels.
TEST(ShowDisplay, DrawsTextInTheProjectsFont) {
    live::DisplayState state = Tunnel();
    state.scene = std::string(1, 'A');  // (GCC 12 warns falsely on = "A")
    const std::vector<std::uint32_t> argb = Drawn(state);
    // The first text starts two margins in, a band's top plus 4 down.
    const int left = 16;
    const int top = live::DisplayBands()[0].top + 4;
    int set = 0;
    for (int row = 0; row < 16; ++row) {
        const std::uint8_t bits = assets::Font8x16['A' * 16 + row];
        for (int column = 0; column < 8; ++column) {
            const bool on = (bits & (0x80 >> column)) != 0;
            const std::uint32_t pixel = At(argb, left + column, top + row);
            EXPECT_EQ(pixel == 0xFFFFFFFFu, on) << row << "," << column;
            EXPECT_NE(pixel >> 24, 0u);  // the box behind the text
            set += on;
        }
    }
    EXPECT_GT(set, 10);
}

// The bar: the show so far bright, the rest dim, a mark at each scene start
// where its music time lies.
TEST(ShowDisplay, TheBarMarksTheScenesAndTheShowSoFar) {
    const live::DisplayState state = Tunnel();
    const std::vector<std::uint32_t> argb = Drawn(state);
    const int barRow = DisplayHeight - 20;
    const int markRow = DisplayHeight - 26;
    const int now = live::BarColumn(state.sample, state.showEnd);
    EXPECT_EQ(live::BarColumn(0, state.showEnd), live::BarLeft);
    EXPECT_EQ(live::BarColumn(state.showEnd * 2, state.showEnd), live::BarRight);
    EXPECT_EQ(
        now, live::BarLeft +
                 static_cast<int>(state.sample * (live::BarRight - live::BarLeft) / state.showEnd));
    std::vector<int> marks;
    for (int x = live::BarLeft; x < live::BarRight; ++x) {
        if (At(argb, x, markRow) == 0xFFFFB030u && (marks.empty() || marks.back() + 1 < x))
            marks.push_back(x);
    }
    std::vector<int> expected;
    for (const std::int64_t start : state.sceneStarts)
        expected.push_back(live::BarColumn(start, state.showEnd));
    EXPECT_EQ(marks, expected);
    // Between the marks: done up to now, to come after.
    EXPECT_EQ(At(argb, now - 3, barRow), 0xFFE0E0E0u);
    EXPECT_EQ(At(argb, now + 3, barRow), 0xFF505050u);
}

// The key list is made from the key table: every row's names begin a line,
// and it all fits on the display.
TEST(ShowDisplay, TheKeyListHoldsEveryKeyAndFits) {
    const std::vector<std::string> lines = live::KeyListLines();
    for (const live::WindowKey& key : live::WindowKeys()) {
        const std::string names = live::KeyNames(key);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(names);
        })) << names;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(std::string(key.help).substr(0, 20)) != std::string::npos;
        })) << key.help;
    }
    EXPECT_LE(static_cast<int>(lines.size()) * 16, DisplayHeight - 32);
    for (const std::string& line : lines)
        EXPECT_LE(static_cast<int>(line.size()) * 8, DisplayWidth - 32);
    live::DisplayState state = Tunnel();
    state.keyList = true;
    const std::vector<std::uint32_t> argb = Drawn(state);
    EXPECT_EQ(At(argb, DisplayWidth / 2, 2), 0u);  // the edge stays clear
    EXPECT_NE(At(argb, DisplayWidth / 2, DisplayHeight / 2) >> 24, 0u);
}

}  // namespace
}  // namespace qelth::testing
