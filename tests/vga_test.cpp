/*
 * Drives the palette and screen-copy calls on an offline machine, then compares what they return
 * or leave in video memory with the values put in.
 */
#include <gtest/gtest.h>

#include "core/shared_tables.hpp"
#include "gfx/vga.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using core::WorkScreen;

TEST(Dac, ReadsBackWhatWasWritten) {
    OfflineShow show;
    gfx::SetDacColor(0, 63, 63, 63);
    gfx::SetDacColor(200, 1, 2, 3);
    // None of the colours written holds a 9, so a read that leaves a variable untouched fails.
    std::uint8_t red = 9, green = 9, blue = 9;
    gfx::GetDacColor(200, red, green, blue);
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 2);
    EXPECT_EQ(blue, 3);
    gfx::GetDacColor(0, red, green, blue);
    EXPECT_EQ(red, 63);
    // A read asks the DAC itself, not a copy: an entry changed behind the
    // demo's back (as a picture's palette load does) reads its new colour.
    show.Machine().SetDac(17, {5, 6, 7});
    gfx::GetDacColor(17, red, green, blue);
    EXPECT_EQ((platform::DacColor{red, green, blue}), (platform::DacColor{5, 6, 7}));
}

TEST(CopyScreen, WholeFrameAndBelowTheTopTenRows) {
    struct Case {
        const char* name;
        std::uint16_t offset;
        std::uint16_t count;
    };
    const Case cases[] = {
        {"whole frame", 0, gfx::WholeFrame},
        {"rows 10..199", gfx::BelowTopRowsOffset, gfx::BelowTopRowsCount},
    };
    for (const Case& c : cases) {
        OfflineShow show;
        core::ClearScreen(WorkScreen, 1);
        // Video memory now holds 1 everywhere, which marks the bytes the second copy must leave
        // alone.
        gfx::CopyScreen(WorkScreen, 0, gfx::WholeFrame);  // the previous scene's picture
        // The product wraps to a byte: i = 37 gives 259, stored as 3. As 7 is odd, 256
        // neighbouring pixels all differ, so a slightly shifted copy shows.
        for (std::size_t i = 0; i < core::FrameBytes; ++i)
            WorkScreen[i] = static_cast<std::uint8_t>(i * 7);
        // The offset applies to source and target alike, so byte i lands at video[i].
        gfx::CopyScreen(WorkScreen, c.offset, c.count);
        const std::uint8_t* video = show.Machine().VideoMemory();
        for (std::size_t i = 0; i < core::FrameBytes; ++i) {
            const bool copied = i >= c.offset && i < std::size_t{c.offset} + c.count;
            ASSERT_EQ(video[i], copied ? WorkScreen[i] : 1) << c.name << " at " << i;
        }
    }
}

}  // namespace
}  // namespace qelth::testing
