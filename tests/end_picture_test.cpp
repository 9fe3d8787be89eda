// The end picture scene: the logo with its own palette, the fade on new
// rows past row 32, and the end 123 rows into the song from its start.
#include "scenes/end_picture.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "assets/pictures.hpp"
#include "core/keyboard.hpp"
#include "core/shared_tables.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using platform::DacColor;
using platform::DacTable;

// The logo's own palette as the DAC takes it: entries 0..254, 6 bits.
DacTable LogoPalette(DacColor entry255) {
    const auto& pcx = assets::LogoPicture;
    EXPECT_GE(pcx.size(), 769u);
    const std::size_t start = pcx.size() - 768;
    EXPECT_EQ(pcx[start - 1], 0x0C) << "palette marker";
    DacTable dac{};
    for (int i = 0; i < 255; ++i) {
        dac[i] = {static_cast<std::uint8_t>(pcx[start + 3 * i] >> 2),
                  static_cast<std::uint8_t>(pcx[start + 3 * i + 1] >> 2),
                  static_cast<std::uint8_t>(pcx[start + 3 * i + 2] >> 2)};
    }
    dac[255] = entry255;
    return dac;
}

// The palette after `steps` fade steps: components above 1 lose 2 a step.
DacTable Faded(const DacTable& dac, int steps) {
    auto dim = [steps](std::uint8_t c) {
        int v = c;
        for (int s = 0; s < steps; ++s) {
            if (v > 1) v -= 2;
        }
        return static_cast<std::uint8_t>(v);
    };
    DacTable out{};
    for (int i = 0; i < 256; ++i) out[i] = {dim(dac[i].red), dim(dac[i].green), dim(dac[i].blue)};
    return out;
}

// The DAC at every retrace, with the song's position then.
class DacLog : public platform::OfflineMachine::Observer {
  public:
    explicit DacLog(platform::OfflineMachine& machine) : machine_(machine) {
        machine.AddObserver(*this);
    }
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        if (machine_.Copies() > 0) entries.push_back({retrace.position, retrace.dac});
    }
    struct Entry {
        platform::PlayPosition at;
        DacTable dac;
    };
    std::vector<Entry> entries;

  private:
    platform::OfflineMachine& machine_;
};

constexpr DacColor Entry255{1, 2, 3};  // not in the picture's palette

TEST(EndPictureScene, FadesOnNewRowsPast32AndEnds123RowsOn) {
    OfflineShow show(16.0, 40, {3, 40});
    show.Machine().SetDac(255, Entry255);
    DacLog log(show.Machine());
    scenes::EndPictureScene();
    EXPECT_EQ(music::SceneStart, 4 * 64);
    EXPECT_EQ(music::PlayInfo.Position, 5);
    EXPECT_EQ(music::PlayInfo.Row, 59);
    EXPECT_EQ(show.Machine().Copies(), 1);

    const DacTable logo = LogoPalette(Entry255);
    ASSERT_FALSE(log.entries.empty());
    for (const DacLog::Entry& e : log.entries) {
        SCOPED_TRACE(::testing::Message() << "at " << e.at.position << ":" << e.at.row);
        if (e.at.position == 4 && e.at.row <= 32) {
            ASSERT_EQ(e.dac, logo) << "no step on rows 0..32";
        } else if (e.at.position == 4) {
            // One step per new row from 33 on; the scene may not have seen
            // the row of this retrace yet.
            const int rows = e.at.row - 32;
            ASSERT_TRUE(e.dac == Faded(logo, rows) || e.dac == Faded(logo, rows - 1));
        } else {
            ASSERT_EQ(e.dac, Faded(logo, 31));
        }
    }
    // Odd components stop at 1, even ones at 0; entry 255 was (1, 2, 3).
    EXPECT_EQ(show.Machine().Dac(), Faded(logo, 31));
    EXPECT_EQ(show.Machine().Dac()[255], (DacColor{1, 0, 1}));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(show.Machine().Dac()[i], (DacColor{core::PalR[i], core::PalG[i], core::PalB[i]}));
    }
}

TEST(EndPictureScene, EnteredAtPositionZeroShowsThePictureAndReturns) {
    OfflineShow show(16.0, 40, {0, 5});
    show.Machine().SetDac(255, Entry255);
    scenes::EndPictureScene();
    EXPECT_EQ(show.Machine().Copies(), 1);
    EXPECT_EQ(music::PlayInfo.Position, 0);
    EXPECT_EQ(show.Machine().Dac(), LogoPalette(Entry255));
    EXPECT_TRUE(
        std::equal(core::WorkScreen, core::WorkScreen + 64000, show.Machine().VideoMemory()));
}

TEST(EndPictureScene, EscReturnsAfterOneRefreshWithThePaletteSoFar) {
    OfflineShow show(16.0, 40, {6, 50});  // past row 20: waits for position 7
    show.Machine().SetDac(255, Entry255);
    show.PressEsc();
    scenes::EndPictureScene();
    EXPECT_EQ(music::PlayInfo.Position, 7);
    EXPECT_LE(music::PlayInfo.Row, 1);
    EXPECT_EQ(show.Machine().Copies(), 1);
    EXPECT_EQ(show.Machine().Dac(), LogoPalette(Entry255));
}

// At row 20 the picture comes up in the current pattern; from row 21 on the
// scene waits for the next one.
TEST(EndPictureScene, StartsAtRow20OrBelow) {
    struct Case {
        std::uint16_t row;
        std::uint16_t start;  // SceneStart: the position times 64
    };
    const Case cases[] = {{0, 3 * 64}, {20, 3 * 64}, {21, 4 * 64}, {63, 4 * 64}};
    for (const Case& c : cases) {
        OfflineShow show(64.0, 40, {3, c.row});
        scenes::EndPictureScene();
        EXPECT_EQ(music::SceneStart, c.start) << "entered at row " << c.row;
        EXPECT_EQ(music::SongTime(), c.start + 123) << "entered at row " << c.row;
    }
}

// Presses ESC once the song reaches a given position, so that a scene which
// missed its own end still returns.
class EscAtPosition : public platform::OfflineMachine::Observer {
  public:
    EscAtPosition(OfflineShow& show, int position) : show_(show), position_(position) {
        show.Machine().AddObserver(*this);
    }
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        if (retrace.position.position == position_) show_.PressEsc();
    }

  private:
    OfflineShow& show_;
    int position_;
};

// Five positions: the picture comes up at position 4, and the song starts
// again at position 0 before it is 123 rows on.
TEST(EndPictureScene, ReturnsWhenTheSongWrapsToPositionZero) {
    OfflineShow show(16.0, 5, {4, 0});
    show.Machine().SetDac(255, Entry255);
    EscAtPosition esc(show, 2);
    scenes::EndPictureScene();
    EXPECT_EQ(music::PlayInfo.Position, 0);
    EXPECT_LE(music::PlayInfo.Row, 1);
    EXPECT_EQ(core::KeyDown[1].load(), 0) << "ended by the wrap, not by ESC";
    EXPECT_EQ(show.Machine().Dac(), Faded(LogoPalette(Entry255), 31));
}

TEST(DimPalette, LowersByTwoAndKeepsZeroAndOne) {
    OfflineShow show;
    const std::uint8_t values[] = {0, 1, 2, 3, 62, 63};
    for (int i = 0; i < 6; ++i) {
        core::PalR[i] = core::PalG[i] = core::PalB[i] = values[i];
    }
    scenes::DimPalette();
    const std::uint8_t after[] = {0, 1, 0, 1, 60, 61};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(core::PalR[i], after[i]);
        EXPECT_EQ(show.Machine().Dac()[i], (DacColor{after[i], after[i], after[i]}));
    }
}

}  // namespace
}  // namespace qelth::testing
