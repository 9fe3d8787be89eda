// The wave scope scene: its wave tables, the wrap-around index rule, one
// curve, and the scene's timing and dimming on the offline machine.
#include "scenes/wave_scope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/frame_clock.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

struct WaveSample {
    int i;
    int wave1, wave2, wave3;
};

void PrintTo(const WaveSample& s, std::ostream* os) {
    *os << "entry " << s.i << ": " << s.wave1 << ", " << s.wave2 << ", " << s.wave3;
}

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

void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << "x " << c.x << ", phase " << c.phase << ": index " << c.index;
}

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

// X4PhaseMinus5 for column 4 under phase -5.
std::string IndexCaseName(const ::testing::TestParamInfo<IndexCase>& test) {
    const int phase = test.param.phase;
    std::ostringstream name;
    name << 'X' << test.param.x << (phase < 0 ? "PhaseMinus" : "Phase") << std::abs(phase);
    return name.str();
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveIndexRule, ::testing::ValuesIn(IndexCases), IndexCaseName);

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

// Records the play position at each frame's copy and the song time of the
// first frame.
class FrameLog : public platform::OfflineMachine::Observer {
  public:
    explicit FrameLog(OfflineShow& show) : show_(show) { show.Machine().AddObserver(*this); }
    void OnRetrace(const platform::OfflineMachine::Retrace&) override {
        const std::int64_t copies = show_.Machine().Copies();
        if (copies == 0 || copies == lastCopies_) return;
        lastCopies_ = copies;
        seen.push_back(music::PlayInfo);
    }
    std::vector<music::PlayInfoRecord> seen;  // what each frame had read

  private:
    OfflineShow& show_;
    std::int64_t lastCopies_ = 0;
};

struct TimingCase {
    const char* name;
    platform::PlayPosition start;
    std::uint16_t sceneStart;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << "from " << c.start.position << ':' << c.start.row << ", SceneStart " << c.sceneStart;
}

// The scene waits for a row of 10 or less and starts at row 0 of that
// pattern; it ends at row 62 of the following one.
const TimingCase TimingCases[] = {
    {"AfterRow62WaitsForTheNextPattern", {3, 62}, 256},
    {"MidPatternWaits", {3, 40}, 256},
    {"Row11Waits", {3, 11}, 256},
    {"Row10StartsAtOnce", {3, 10}, 192},
    {"Row5StartsAtOnceAndIsShorter", {3, 5}, 192},
    {"RowZero", {6, 0}, 384},
};

class WaveScopeTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(WaveScopeTiming, WaitsForRow10AndEndsAt126) {
    const TimingCase& c = GetParam();
    OfflineShow show(16.0, 12, c.start);
    scenes::DimRow = 0;
    FrameLog log(show);
    scenes::WaveScopeScene();
    EXPECT_EQ(music::SceneStart, c.sceneStart);
    EXPECT_EQ(music::SongTime(), c.sceneStart + 126);
    ASSERT_GE(log.seen.size(), 2u);
    // Copy 1 clears the screen; from copy 2 on each is a frame.
    const auto first = log.seen[1];
    EXPECT_EQ(first.Position * 64, c.sceneStart);
    EXPECT_LE(first.Row, 10);
    for (std::size_t k = 1; k < log.seen.size(); ++k) {
        const int t = log.seen[k].Position * 64 + log.seen[k].Row;
        EXPECT_GE(t, c.sceneStart);
        EXPECT_LE(t, c.sceneStart + 126);
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, WaveScopeTiming, ::testing::ValuesIn(TimingCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct WavePaletteSample {
    int entry;
    platform::DacColor colour;
};

const WavePaletteSample WavePaletteSamples[] = {
    {1, {0, 0, 0}},     {100, {0, 0, 25}},   {182, {1, 0, 45}},
    {200, {19, 0, 49}}, {243, {62, 42, 60}}, {255, {62, 54, 63}},
};

class WaveScopeFirstFrame : public ::testing::Test {
  protected:
    OfflineShow show_{8.0, 12, {2, 3}};
};

// With ESC held the scene shows one frame: the curve at the start phases
// 250, 1000 and 300, smeared once, over the built palette.
TEST_F(WaveScopeFirstFrame, UsesTheStartPhasesAndThePalette) {
    // Entry 0 is the previous scene's; the scene leaves it alone.
    show_.Machine().SetDac(0, {12, 34, 56});
    std::fill(core::WorkScreen, core::WorkScreen + 64000, 90);
    show_.PressEsc();
    scenes::WaveScopeScene();
    EXPECT_EQ(show_.Machine().Copies(), 2);

    std::vector<std::uint8_t> want(64001, 0);
    scenes::DrawWaveCurve(want.data(), scenes::BuildWaveTables(), 250, 1000, 300);
    gfx::SmearUp(want.data());
    const std::uint8_t* video = show_.Machine().VideoMemory();
    for (int o = 0; o < 64000; ++o) ASSERT_EQ(video[o], want[o]) << "at " << o;
    for (const WavePaletteSample& s : WavePaletteSamples) {
        EXPECT_EQ(show_.Machine().Dac()[s.entry], s.colour) << "entry " << s.entry;
        EXPECT_EQ(core::PalR[s.entry], s.colour.red);
        EXPECT_EQ(core::PalB[s.entry], s.colour.blue);
    }
    EXPECT_EQ(show_.Machine().Dac()[0], (platform::DacColor{12, 34, 56}));
}

// Rebuilds every frame from the one before: the curve at the phases the
// previous frame took from FrameCount, then one smear. Nothing passes
// between a frame's phase step and its copy, so FrameCount then was one
// less than at the retrace the copy waits for. The clearing copy waits for
// nothing, and the song starts on row 0, so the first retrace comes in
// frame 1's copy.
class WaveWatcher : public platform::OfflineMachine::Observer {
  public:
    explicit WaveWatcher(OfflineShow& show) : show_(show) { show.Machine().AddObserver(*this); }
    void OnRetrace(const platform::OfflineMachine::Retrace&) override {
        const std::int64_t copies = show_.Machine().Copies();
        if (copies == 0 || copies == lastCopies_) return;
        lastCopies_ = copies;
        scenes::DrawWaveCurve(model_.data(), tables_, phase1_, phase2_, phase3_);
        gfx::SmearUp(model_.data());
        if (!std::equal(model_.begin(), model_.begin() + 64000, core::WorkScreen)) ++mismatches;
        ++frames;
        const auto count = static_cast<std::uint16_t>(core::FrameCount.load() - 1);
        phase1_ = static_cast<std::uint16_t>((count / 2) % 255);
        phase2_ = static_cast<std::int16_t>(-(count % 255));
        phase3_ = static_cast<std::uint16_t>(static_cast<std::uint16_t>(2 * count) % 255);
        std::copy(core::WorkScreen, core::WorkScreen + 64000, model_.begin());
    }
    int frames = 0;
    int mismatches = 0;

  private:
    OfflineShow& show_;
    std::int64_t lastCopies_ = 0;
    const scenes::WaveTables tables_ = scenes::BuildWaveTables();
    std::vector<std::uint8_t> model_ = std::vector<std::uint8_t>(64001, 0);
    std::uint16_t phase1_ = 250;
    std::int16_t phase2_ = 1000;
    std::uint16_t phase3_ = 300;
};

TEST(WaveScopeScene, WavesSlideWithFrameCount) {
    OfflineShow show(16.0, 12, {4, 0});
    scenes::DimRow = 0;
    core::FrameCount.store(1234);
    WaveWatcher watcher(show);
    scenes::WaveScopeScene();
    EXPECT_GT(watcher.frames, 400);
    EXPECT_EQ(watcher.mismatches, 0);
}

// The second pattern dims one step on each row change; DimRow still 0 makes
// row 0 not count, so rows 1..61 give 61 steps.
TEST(WaveScopeScene, SecondPatternDims61Steps) {
    OfflineShow show(16.0, 12, {4, 0});
    scenes::DimRow = 0;
    scenes::WaveScopeScene();
    EXPECT_EQ(show.Machine().Dac()[255], (platform::DacColor{1, 0, 2}));
    EXPECT_EQ(core::PalR[255], 1);
    EXPECT_EQ(core::PalG[255], 0);
    EXPECT_EQ(core::PalB[255], 2);
    EXPECT_EQ(show.Machine().Dac()[100], (platform::DacColor{0, 0, 0}));
    EXPECT_EQ(scenes::DimRow, 61);
}

// The scene takes DimRow as it finds it: a mark left on another row lets
// the second pattern's row 0 count too, 62 steps in all.
TEST(WaveScopeScene, KeepsTheDimRowMarkItFinds) {
    OfflineShow show(16.0, 12, {4, 0});
    scenes::DimRow = 63;
    scenes::WaveScopeScene();
    EXPECT_EQ(show.Machine().Dac()[255], (platform::DacColor{0, 0, 1}));
    EXPECT_EQ(scenes::DimRow, 61);
}

// The read that reaches the end mark still draws its frame, without a
// dimming step; the loop leaves at the next test. From 10:0 the scene starts
// at once and ends at 11:62. Copy 1 clears the screen.
TEST(WaveScopeScene, TheReadThatReachesTheEndDrawsAFrameWithoutAStep) {
    struct Case {
        const char* machine;
        double rowsPerSecond;
        platform::Pacing pacing;
        std::int64_t copies;
        platform::DacColor brightest;  // entry 255, (62, 54, 63) as built
        std::int16_t dimRow;
    };
    const Case cases[] = {
        // One read per row: rows 0..126 give 127 frames; rows 1..61 give
        // 61 steps.
        {"row by row", 16.0, {platform::Pacing::Mode::Rate, 16}, 128, {1, 0, 2}, 61},
        {"fast", 16.0, {}, 554, {1, 0, 2}, 61},
        // A frame every 1.6 rows: fewer rows seen, fewer steps.
        {"slow", 8.0, {platform::Pacing::Mode::Rate, 5}, 81, {24, 16, 25}, 60},
    };
    for (const Case& c : cases) {
        platform::OfflineMachine::Options options;
        options.pacing = c.pacing;
        OfflineShow show(c.rowsPerSecond, 40, {10, 0}, options);
        scenes::DimRow = 0;
        scenes::WaveScopeScene();
        EXPECT_EQ(music::SceneStart, 10 * 64) << c.machine;
        EXPECT_EQ(music::SongTime(), 11 * 64 + 62) << c.machine;
        EXPECT_EQ(show.Machine().Copies(), c.copies) << c.machine;
        EXPECT_EQ(show.Machine().Dac()[255], c.brightest) << c.machine;
        EXPECT_EQ(scenes::DimRow, c.dimRow) << c.machine;
    }
}

// A slow machine sees fewer rows, so it takes fewer steps and ends brighter.
TEST(WaveScopeScene, RowsNoFrameSeesGiveNoStep) {
    platform::OfflineMachine::Options slow;
    slow.pacing = {platform::Pacing::Mode::Rate, 10};
    OfflineShow show(16.0, 12, {4, 0}, slow);
    scenes::DimRow = 0;
    scenes::WaveScopeScene();
    const platform::DacColor top = show.Machine().Dac()[255];
    EXPECT_GT(top.blue, 2);
    EXPECT_LT(top.blue, 63);
    EXPECT_EQ(top.red, top.blue - 1);  // 62 and 63 lowered alike
}

// FrameCount starts again at 0 when the scene sets up and counts retraces.
TEST(WaveScopeScene, ResetsFrameCount) {
    OfflineShow show(16.0, 12, {4, 0});
    core::FrameCount.store(40000);
    const std::int64_t before = show.Machine().Retraces();
    scenes::WaveScopeScene();
    const std::int64_t during = show.Machine().Retraces() - before;
    const int count = core::FrameCount.load();
    EXPECT_LE(count, during);
    EXPECT_GE(count, during - 2);
}

}  // namespace
}  // namespace qelth::testing
