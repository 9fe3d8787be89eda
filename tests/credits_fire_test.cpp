// The credits fire scene: the grey ramp, the heat pass and the scene's
// standing and burning phases.
#include "scenes/credits_fire.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/keyboard.hpp"
#include "core/random.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "gfx/text.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using scenes::BurnStep;

constexpr int Cells = 64000;
constexpr int Margin = 640;
constexpr std::uint8_t Guard = 0x5A;

// WorkScreen moved into a buffer with guarded margins on both sides, so a
// read or write outside the frame shows.
class HeatField : public ::testing::Test {
  protected:
    HeatField() : buffer_(Margin + Cells + Margin, Guard) {
        saved_ = core::WorkScreen;
        core::WorkScreen = buffer_.data() + Margin;
        std::fill_n(core::WorkScreen, Cells, std::uint8_t{0});
    }
    ~HeatField() override { core::WorkScreen = saved_; }

    std::uint8_t& Cell(int offset) { return core::WorkScreen[offset]; }
    bool MarginsIntact() const {
        return std::all_of(buffer_.begin(), buffer_.begin() + Margin,
                           [](std::uint8_t b) { return b == Guard; }) &&
               std::all_of(buffer_.end() - Margin, buffer_.end(),
                           [](std::uint8_t b) { return b == Guard; });
    }
    int HotCells() const {
        return static_cast<int>(std::count_if(core::WorkScreen, core::WorkScreen + Cells,
                                              [](std::uint8_t b) { return b != 0; }));
    }

    // A seed whose first draws of 0..14 satisfy `want`, one predicate a draw.
    template <std::size_t N, typename Want>
    static std::uint32_t SeedWhoseDraws(Want want) {
        for (std::uint32_t seed = 1;; ++seed) {
            core::SetRandomSeed(seed);
            bool ok = true;
            for (std::size_t i = 0; i < N; ++i) ok = want(i, core::Random(15)) && ok;
            if (ok) return seed;
        }
    }

    // The generator's next value after `seed` and `draws` draws of 0..14.
    static std::uint16_t NextAfter(std::uint32_t seed, int draws) {
        core::SetRandomSeed(seed);
        for (int i = 0; i < draws; ++i) core::Random(15);
        return core::Random(60000);
    }

    core::SharedTables tables_;

  private:
    std::vector<std::uint8_t> buffer_;
    std::uint8_t* saved_ = nullptr;
};

TEST_F(HeatField, ACentreOfHeatThreeOrLessGoesOut) {
    constexpr int Centre = 100 * 320 + 160;
    for (int heat = 1; heat <= 4; ++heat) {
        // Every neighbour is cooler and draws at least `heat`: none warms.
        const std::uint32_t seed =
            SeedWhoseDraws<4>([heat](std::size_t, int r) { return r >= heat; });
        std::fill_n(core::WorkScreen, Cells, std::uint8_t{0});
        Cell(Centre) = static_cast<std::uint8_t>(heat);
        core::SetRandomSeed(seed);
        BurnStep();
        EXPECT_EQ(Cell(Centre), heat > 3 ? heat - 3 : 0) << "heat " << heat;
        EXPECT_EQ(HotCells(), heat > 3 ? 1 : 0) << "heat " << heat;
        const std::uint16_t next = core::Random(60000);
        EXPECT_EQ(next, NextAfter(seed, 4)) << "one draw per cooler neighbour";
    }
}

TEST_F(HeatField, ColdNeighbourOfHeatOneWarmsOnlyOnADrawOfZero) {
    constexpr int Centre = 100 * 320 + 160;
    // Draw order: up, down, right, left. Only the first draw is 0.
    const std::uint32_t seed =
        SeedWhoseDraws<4>([](std::size_t i, int r) { return i == 0 ? r == 0 : r >= 1; });
    Cell(Centre) = 1;
    core::SetRandomSeed(seed);
    BurnStep();
    EXPECT_EQ(Cell(Centre - 320), 1) << "up neighbour, visited before the centre";
    EXPECT_EQ(Cell(Centre), 0);
    EXPECT_EQ(HotCells(), 1);
}

TEST_F(HeatField, NeighboursAsHotOrHotterAreLeftAloneWithoutADraw) {
    // The second-to-last cell is the last centre; the last cell never is one.
    // Its right neighbour is the last cell, its down neighbour does not exist.
    struct Case {
        std::uint8_t right;
        int draws;       // up and left always draw
        bool untouched;  // the right neighbour keeps its heat
    };
    const Case cases[] = {
        {50, 2, true}, {51, 2, true}, {255, 2, true}, {49, 3, false}, {0, 3, false}};
    for (const Case& c : cases) {
        std::fill_n(core::WorkScreen, Cells, std::uint8_t{0});
        Cell(63998) = 50;
        Cell(63999) = c.right;
        core::SetRandomSeed(77);
        BurnStep();
        EXPECT_EQ(Cell(63998), 47);
        if (c.untouched) {
            EXPECT_EQ(Cell(63999), c.right);
        } else {
            EXPECT_GE(Cell(63999), 36);
            EXPECT_LE(Cell(63999), 50);
        }
        const std::uint16_t next = core::Random(60000);
        EXPECT_EQ(next, NextAfter(77, c.draws)) << "right " << int{c.right};
        EXPECT_TRUE(MarginsIntact());
    }
}

TEST_F(HeatField, TopAndBottomRowsDoNotSpreadOutward) {
    std::fill_n(core::WorkScreen, 320, std::uint8_t{255});
    std::fill_n(core::WorkScreen + 199 * 320, 320, std::uint8_t{255});
    core::SetRandomSeed(5);
    for (int pass = 0; pass < 4; ++pass) BurnStep();
    EXPECT_TRUE(MarginsIntact());
    // Heat went inward: rows 1 and 198 warmed.
    EXPECT_GT(*std::max_element(core::WorkScreen + 320, core::WorkScreen + 640), 200);
    EXPECT_GT(*std::max_element(core::WorkScreen + 198 * 320, core::WorkScreen + 199 * 320), 200);
}

TEST(CreditsPalette, IsTheGreyRampOfHeat) {
    OfflineShow show;
    scenes::CreditsPalette();
    struct Case {
        int index;
        std::uint8_t grey;
    };
    const Case cases[] = {{0, 0},    {2, 0},    {3, 1},    {6, 1},   {7, 2},
                          {128, 32}, {252, 62}, {253, 63}, {255, 63}};
    for (const Case& c : cases) {
        EXPECT_EQ(core::PalR[c.index], c.grey) << c.index;
        EXPECT_EQ(core::PalG[c.index], c.grey) << c.index;
        EXPECT_EQ(core::PalB[c.index], c.grey) << c.index;
        EXPECT_EQ(show.Machine().Dac()[c.index], (platform::DacColor{c.grey, c.grey, c.grey}));
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(core::PalR[i], core::Round(i * 63 / 255.0L)) << i;
    }
}

// The credits drawn and softened on a black frame.
std::vector<std::uint8_t> SoftenedCredits() {
    std::vector<std::uint8_t> frame(64001, 0);
    gfx::SelectFont(6);
    gfx::DrawTextSolid(frame.data(), 30, 20, "Coding");
    gfx::DrawTextSolid(frame.data(), 40, 35, "Halvostin");
    gfx::DrawTextSolid(frame.data(), 30, 70, "Music");
    gfx::DrawTextSolid(frame.data(), 40, 85, "Quensel");
    gfx::DrawTextSolid(frame.data(), 30, 120, "Graphics");
    gfx::DrawTextSolid(frame.data(), 40, 135, "Fasseri");
    gfx::BlurFade(frame.data());
    frame.resize(64000);
    return frame;
}

TEST(CreditsFireScene, EscWhileTheCreditsStandEndsWithoutBurning) {
    OfflineShow show(8.0, 40, {5, 10});
    show.PressEsc();
    core::SetRandomSeed(99);
    scenes::CreditsFireScene();
    EXPECT_EQ(show.Machine().Copies(), 1);
    const std::vector<std::uint8_t> expected = SoftenedCredits();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), show.Machine().VideoMemory()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), core::WorkScreen));
    EXPECT_GT(std::count(expected.begin(), expected.end(), 0), 0);
    EXPECT_LT(std::count(expected.begin(), expected.end(), 0), 64000);
    const std::uint16_t next = core::Random(60000);
    core::SetRandomSeed(99);
    EXPECT_EQ(next, core::Random(60000)) << "no random number drawn";
}

// Watches the scene: copies made while the credits stand, and optionally
// presses ESC once the song reaches a given position.
class FireWatch : public platform::OfflineMachine::Observer {
  public:
    FireWatch(OfflineShow& show, int standing, int escAt = -1)
        : show_(show), standing_(standing), escAt_(escAt) {
        show.Machine().AddObserver(*this);
    }
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        if (retrace.position.position == standing_) copiesWhileStanding = show_.Machine().Copies();
        if (retrace.position.position != standing_)
            sawBurningAt.push_back(retrace.position.position);
        if (escAt_ >= 0 && retrace.position.position == escAt_ && !pressed_) {
            show_.PressEsc();
            pressed_ = true;
        }
    }
    std::int64_t copiesWhileStanding = -1;
    std::vector<int> sawBurningAt;

  private:
    OfflineShow& show_;
    int standing_;
    int escAt_;
    bool pressed_ = false;
};

TEST(CreditsFireScene, StandsOnePositionThenBurnsUntilTwoPositionsOn) {
    OfflineShow show(16.0, 40, {5, 10});
    FireWatch watch(show, 5);
    core::SetRandomSeed(3);
    scenes::CreditsFireScene();
    EXPECT_EQ(music::SceneStart, 5);
    EXPECT_EQ(watch.copiesWhileStanding, 1) << "only the first copy while the credits stand";
    EXPECT_EQ(music::PlayInfo.Position, 7);
    EXPECT_EQ(music::PlayInfo.Row, 0);
    // Position 6 lasts 4 s: one burnt frame per retrace.
    EXPECT_NEAR(static_cast<double>(show.Machine().Copies()), 1 + 4 * 70.086, 4);
    // Two passes per frame for 280 frames leave no heat.
    EXPECT_TRUE(std::all_of(core::WorkScreen, core::WorkScreen + 64000,
                            [](std::uint8_t b) { return b == 0; }));
}

// Keeps the first picture the scene shows after its standing copy.
class FirstBurntFrame : public platform::OfflineMachine::Observer {
  public:
    explicit FirstBurntFrame(platform::OfflineMachine& machine) : machine_(machine) {
        machine.AddObserver(*this);
    }
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        if (machine_.Copies() == 2 && frame.empty())
            frame.assign(retrace.video, retrace.video + 64000);
    }
    std::vector<std::uint8_t> frame;

  private:
    platform::OfflineMachine& machine_;
};

// The wait ends at the first tick, so the first burnt frame is the softened
// credits after exactly two passes, with the generator as the scene found it.
TEST(CreditsFireScene, EachShownFrameGetsTwoPasses) {
    std::vector<std::uint8_t> expected;
    {
        OfflineShow reference;
        const std::vector<std::uint8_t> credits = SoftenedCredits();
        std::copy(credits.begin(), credits.end(), core::WorkScreen);
        core::SetRandomSeed(21);
        BurnStep();
        BurnStep();
        expected.assign(core::WorkScreen, core::WorkScreen + 64000);
    }
    OfflineShow show(16.0, 40, {5, 60});
    FirstBurntFrame first(show.Machine());
    core::SetRandomSeed(21);
    scenes::CreditsFireScene();
    ASSERT_EQ(first.frame.size(), 64000u);
    EXPECT_TRUE(first.frame == expected);
}

TEST(CreditsFireScene, BurnsOnAfterTheSongRestartsUntilEsc) {
    // Seven positions: after position 6 the song starts again at 0 and never
    // reaches position 7, so only ESC ends the scene.
    OfflineShow show(32.0, 7, {5, 10});
    FireWatch watch(show, 5, 2);
    scenes::CreditsFireScene();
    EXPECT_GE(music::PlayInfo.Position, 1);
    EXPECT_LE(music::PlayInfo.Position, 2);
    EXPECT_NE(std::find(watch.sawBurningAt.begin(), watch.sawBurningAt.end(), 0),
              watch.sawBurningAt.end());
    EXPECT_EQ(core::KeyDown[1].load(), 1);
}

}  // namespace
}  // namespace qelth::testing
