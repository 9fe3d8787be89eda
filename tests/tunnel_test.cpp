// The tunnel scene: its chirp and warp tables, the per-pixel net against the
// formula, the motion of the phases, and the scene on the offline machine.
#include "scenes/tunnel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using scenes::TunnelMotion;
using scenes::TunnelTables;

const TunnelTables& Tables() {
    static const std::unique_ptr<TunnelTables> tables = scenes::BuildTunnelTables();
    return *tables;
}

struct WarpSample {
    int n;
    std::int32_t value;
    int term;
};

void PrintTo(const WarpSample& s, std::ostream* os) {
    *os << "Warp(" << s.n << ") = " << s.value << ", term " << s.term;
}

// A test name for a table index that may be negative: Index12, IndexMinus3.
std::string IndexName(int index) {
    return (index < 0 ? "IndexMinus" : "Index") + std::to_string(index < 0 ? -index : index);
}

// The warp term divides by 1024 towards minus infinity: -65535 gives -64.
const WarpSample WarpSamples[] = {
    {-180, 62713, 61}, {-15, -23586, -24}, {0, 0, 0},          {1, 1608, 1},
    {32, 46340, 45},   {64, 65535, 63},    {192, -65535, -64}, {468, -57797, -57},
    {560, 60546, 59},  {-1, -1608, -2},    {128, 0, 0},
};

class WarpTable : public ::testing::TestWithParam<WarpSample> {};

TEST_P(WarpTable, ValueAndTerm) {
    const WarpSample& s = GetParam();
    EXPECT_EQ(Tables().Warp(s.n), s.value);
    EXPECT_EQ(scenes::WarpTerm(Tables().Warp(s.n)), s.term);
}

INSTANTIATE_TEST_SUITE_P(Entries, WarpTable, ::testing::ValuesIn(WarpSamples),
                         [](const auto& test) { return IndexName(test.param.n); });

TEST(WarpTable, TermsSpanMinus64To63) {
    int low = 0, high = 0;
    for (int n = TunnelTables::WarpFirst; n <= TunnelTables::WarpLast; ++n) {
        low = std::min(low, scenes::WarpTerm(Tables().Warp(n)));
        high = std::max(high, scenes::WarpTerm(Tables().Warp(n)));
    }
    EXPECT_EQ(low, -64);
    EXPECT_EQ(high, 63);
}

struct ChirpSample {
    int j;
    int value;
};

void PrintTo(const ChirpSample& s, std::ostream* os) {
    *os << "Chirp(" << s.j << ") = " << s.value;
}

// Indices -3..-1 lie before the table; they read the value of index 0.
const ChirpSample ChirpSamples[] = {
    {-3, 100},  {-2, 100}, {-1, 100}, {0, 100},   {11, 100}, {100, -89},
    {200, -15}, {300, 81}, {400, 95}, {522, -80}, {640, 69},
};

class ChirpTable : public ::testing::TestWithParam<ChirpSample> {};

TEST_P(ChirpTable, Value) {
    EXPECT_EQ(Tables().Chirp(GetParam().j), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Entries, ChirpTable, ::testing::ValuesIn(ChirpSamples),
                         [](const auto& test) { return IndexName(test.param.j); });

TEST(ChirpTable, SpansMinus100To100) {
    std::set<int> values;
    for (int j = TunnelTables::ChirpFirst; j <= TunnelTables::ChirpLast; ++j)
        values.insert(Tables().Chirp(j));
    EXPECT_EQ(*values.begin(), -100);
    EXPECT_EQ(*values.rbegin(), 100);
}

// The net straight from its formula, column by column, every lookup checked
// against the table bounds (with -3..-1 allowed for the first chirp index).
void ReferenceFrame(std::vector<std::uint8_t>& frame, const TunnelMotion& m) {
    const TunnelTables& t = Tables();
    for (int x = 11; x <= 309; ++x) {
        for (int y = 10; y <= 188; ++y) {
            const int warpA = y + m.phaseB - m.shiftB;
            const int warpB = x + m.shiftA + 90;
            ASSERT_TRUE(warpA >= -180 && warpA <= 560 && warpB >= -180 && warpB <= 560);
            const int ia =
                x + m.shiftA + 100 + static_cast<int>(std::floor(t.Warp(warpA) / 1024.0));
            const int ib =
                y + 140 - m.shiftC + static_cast<int>(std::floor(t.Warp(warpB) / 1024.0));
            ASSERT_TRUE(ia >= -3 && ia <= 640 && ib >= 0 && ib <= 640) << ia << " " << ib;
            frame[y * 320 + x] = static_cast<std::uint8_t>((t.Chirp(ia) + t.Chirp(ib) + 140) & 255);
        }
    }
}

struct MotionCase {
    const char* name;
    TunnelMotion motion;
};

const MotionCase MotionCases[] = {
    {"FirstFrameAllZero", {0, 0, 0, 0, 0, 0}},
    {"Typical", {40, 99, 7, 38, -12, 21}},
    // Row 10 reads WarpTab[192] (term -64) and column 11 then reaches chirp
    // index 11 - 50 + 100 - 64 = -3.
    {"LowestFirstIndex", {128, 182, 0, -50, 0, 0}},
    {"HighestIndices", {0, 255, 0, 50, -25, -30}},
    {"OtherExtremes", {0, 0, 0, -50, 25, 30}},
};

void PrintTo(const MotionCase& c, std::ostream* os) {
    const TunnelMotion& m = c.motion;
    *os << "phases " << m.phaseA << ' ' << m.phaseB << ' ' << m.phaseC << ", shifts "
        << int{m.shiftA} << ' ' << int{m.shiftB} << ' ' << int{m.shiftC};
}

class TunnelFrame : public ::testing::TestWithParam<MotionCase> {
  protected:
    core::SharedTables shared_;
};

TEST_P(TunnelFrame, MatchesThePerPixelFormulaAndKeepsTheBorder) {
    const TunnelMotion& m = GetParam().motion;
    std::vector<std::uint8_t> want(64001, 0xAA);
    ReferenceFrame(want, m);
    std::vector<std::uint8_t> got(64001, 0xAA);
    scenes::DrawTunnelFrame(got.data(), Tables(), m);
    for (int o = 0; o < 64001; ++o) {
        ASSERT_EQ(got[o], want[o]) << "at (" << o % 320 << ", " << o / 320 << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Motions, TunnelFrame, ::testing::ValuesIn(MotionCases),
                         [](const auto& test) { return std::string(test.param.name); });

// DrawTunnelFrame takes 16 x 16 tiles at once; the pixel-by-pixel pass is
// its reference over every motion of two full turns of the phases (the
// shifts the scene gives, each frame's window with its edge rows and
// columns outside the tiles) and the extreme cases above.
TEST(TunnelFrame, TheTiledPassGivesThePlainPassFrame) {
    core::SharedTables shared;
    std::vector<TunnelMotion> motions;
    for (const MotionCase& c : MotionCases) motions.push_back(c.motion);
    TunnelMotion m{};
    for (int frame = 0; frame < 520; ++frame) {
        motions.push_back(m);
        scenes::StepTunnelMotion(m);
    }
    for (const TunnelMotion& motion : motions) {
        std::vector<std::uint8_t> plain(64001, 0xAA);
        scenes::DrawTunnelFramePlain(plain.data(), Tables(), motion);
        std::vector<std::uint8_t> tiled(64001, 0xAA);
        scenes::DrawTunnelFrame(tiled.data(), Tables(), motion);
        for (int o = 0; o < 64001; ++o) {
            ASSERT_EQ(tiled[o], plain[o])
                << "at (" << o % 320 << ", " << o / 320 << ") phases " << motion.phaseA << ' '
                << motion.phaseB << ' ' << motion.phaseC;
        }
    }
}

TEST(TunnelWindow, LowestFirstIndexReadsTheValueOfIndexZero) {
    core::SharedTables shared;
    const TunnelMotion m{128, 182, 0, -50, 0, 0};
    ASSERT_EQ(scenes::WarpTerm(Tables().Warp(10 + 182)), -64);
    std::vector<std::uint8_t> frame(64001, 0);
    scenes::DrawTunnelFrame(frame.data(), Tables(), m);
    const int b = Tables().Chirp(10 + 140 + scenes::WarpTerm(Tables().Warp(11 - 50 + 90)));
    EXPECT_EQ(frame[10 * 320 + 11], static_cast<std::uint8_t>(100 + b + 140));
}

TEST(TunnelMotion, ShiftsComeFromThePhasesBeforeTheStep) {
    core::SharedTables shared;
    TunnelMotion m{};
    scenes::StepTunnelMotion(m);
    EXPECT_EQ(m.shiftA, 50);  // 50 cos 0
    EXPECT_EQ(m.shiftB, 0);
    EXPECT_EQ(m.shiftC, 0);
    EXPECT_EQ(m.phaseA, 4);
    EXPECT_EQ(m.phaseB, 7);
    EXPECT_EQ(m.phaseC, 1);
    scenes::StepTunnelMotion(m);
    EXPECT_EQ(m.shiftA, core::Round(50 * static_cast<long double>(core::CosTab[4])));
    EXPECT_EQ(m.shiftB, core::Round(25 * static_cast<long double>(core::SinTab[7])));
    EXPECT_EQ(m.shiftC, core::Round(30 * static_cast<long double>(core::SinTab[1])));
    EXPECT_EQ(m.shiftB, 4);
    EXPECT_EQ(m.shiftC, 1);

    m = {};
    m.phaseA = 127;  // cos = -1
    m.phaseB = 64;   // sin just below 1
    m.phaseC = 191;  // sin just above -1
    scenes::StepTunnelMotion(m);
    EXPECT_EQ(m.shiftA, -50);
    EXPECT_EQ(m.shiftB, 25);
    EXPECT_EQ(m.shiftC, -30);
}

// Phase A: 0, 4, ..., 252, then 1, 5, ..., 253, then 2, ..., then 3, ...,
// 255, then 4: 0 only once, 255 reached, then the 255 values 1..255.
TEST(TunnelMotion, PhasesStepAndFoldBy255) {
    core::SharedTables shared;
    TunnelMotion m{};
    std::vector<int> a{m.phaseA};
    std::set<int> b, c;
    for (int frame = 0; frame < 2000; ++frame) {
        scenes::StepTunnelMotion(m);
        a.push_back(m.phaseA);
        b.insert(m.phaseB);
        c.insert(m.phaseC);
        ASSERT_LE(m.phaseA, 255);
        ASSERT_LE(m.phaseB, 255);
        ASSERT_LE(m.phaseC, 255);
    }
    EXPECT_EQ(a[63], 252);
    EXPECT_EQ(a[64], 1);
    EXPECT_EQ(a[127], 253);
    EXPECT_EQ(a[128], 2);
    EXPECT_EQ(a[192], 3);
    EXPECT_EQ(a[255], 255);
    EXPECT_EQ(a[256], 4);
    EXPECT_EQ(std::count(a.begin(), a.end(), 0), 1);
    const std::set<int> later(a.begin() + 1, a.end());
    EXPECT_EQ(later.size(), 255u);
    EXPECT_EQ(*later.begin(), 1);
    EXPECT_EQ(*later.rbegin(), 255);
    EXPECT_EQ(b.size(), 255u);
    EXPECT_FALSE(b.count(0));
    EXPECT_EQ(c.size(), 255u);
    EXPECT_FALSE(c.count(0));
}

struct TunnelTimingCase {
    const char* name;
    platform::PlayPosition song;     // where the music stands
    music::PlayInfoRecord lastRead;  // what the previous scene read last
    std::uint16_t sceneStart;
};

// The first row test uses the previous scene's last read: a stale read of
// row 20 or less starts the scene at once, in that read's pattern.
const TunnelTimingCase TunnelTimingCases[] = {
    {"Row30Waits", {5, 30}, {5, 30}, 384},
    {"Row21Waits", {5, 21}, {5, 21}, 384},
    {"Row20StartsAtOnce", {5, 20}, {5, 20}, 320},
    {"AfterRow62WaitsForTheNextPattern", {5, 62}, {5, 62}, 384},
    {"StaleReadStartsAtOnce", {5, 40}, {5, 10}, 320},
};

void PrintTo(const TunnelTimingCase& c, std::ostream* os) {
    *os << "song at " << c.song.position << ':' << c.song.row << ", last read "
        << c.lastRead.Position << ':' << c.lastRead.Row << ", SceneStart " << c.sceneStart;
}

class TunnelTiming : public ::testing::TestWithParam<TunnelTimingCase> {};

TEST_P(TunnelTiming, WaitsForRow20AndEndsAt124) {
    const TunnelTimingCase& c = GetParam();
    OfflineShow show(16.0, 12, c.song);
    scenes::TunnelState = {};
    music::PlayInfo = c.lastRead;
    scenes::TunnelScene();
    EXPECT_EQ(music::SceneStart, c.sceneStart);
    EXPECT_EQ(music::SongTime(), c.sceneStart + 124);
}

INSTANTIATE_TEST_SUITE_P(Starts, TunnelTiming, ::testing::ValuesIn(TunnelTimingCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Scribbles over rows 0..9 of WorkScreen at every retrace: none of it may
// reach the screen, since the frames copy rows 10..199 only.
class TopRowScribbler : public platform::OfflineMachine::Observer {
  public:
    explicit TopRowScribbler(OfflineShow& show) { show.Machine().AddObserver(*this); }
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        if (core::WorkScreen != nullptr) std::fill(core::WorkScreen, core::WorkScreen + 3200, 0x5A);
        for (int o = 0; o < 3200; ++o) {
            if (retrace.video[o] != 0) ++lit;
        }
        ++retraces;
    }
    int lit = 0;
    int retraces = 0;
};

TEST(TunnelScene, TopTenRowsOfTheScreenStayBlack) {
    OfflineShow show(16.0, 12, {3, 0});
    scenes::TunnelState = {};
    TopRowScribbler scribbler(show);
    music::UpdatePlayInfo();
    scenes::TunnelScene();
    const std::uint8_t* video = show.Machine().VideoMemory();
    EXPECT_GT(scribbler.retraces, 400);
    EXPECT_EQ(scribbler.lit, 0);
    EXPECT_TRUE(std::all_of(video, video + 3200, [](std::uint8_t b) { return b == 0; }));
    // The window's border stays black too, while the window itself is drawn.
    for (int y = 10; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool window = x >= 11 && x <= 309 && y <= 188;
            if (!window) {
                ASSERT_EQ(video[y * 320 + x], 0) << x << "," << y;
            }
        }
    }
    EXPECT_GT(std::count_if(video, video + 64000, [](std::uint8_t b) { return b != 0; }), 50000);
}

struct TunnelPaletteSample {
    int entry;
    platform::DacColor colour;
};

void PrintTo(const TunnelPaletteSample& s, std::ostream* os) {
    *os << "entry " << s.entry << " (" << int{s.colour.red} << ", " << int{s.colour.green} << ", "
        << int{s.colour.blue} << ')';
}

const TunnelPaletteSample TunnelPaletteSamples[] = {
    {0, {0, 0, 0}},      {1, {0, 0, 0}},      {64, {16, 0, 0}},    {100, {25, 19, 19}},
    {127, {31, 46, 46}}, {128, {31, 46, 46}}, {150, {26, 24, 24}}, {200, {14, 0, 0}},
    {254, {0, 0, 0}},    {255, {0, 0, 0}},
};

// With ESC held the scene shows one frame, drawn with every shift and phase
// at 0, copies rows 10..199 and keeps the tables' palette.
class TunnelFirstFrame : public ::testing::TestWithParam<TunnelPaletteSample> {
  protected:
    void SetUp() override {
        scenes::TunnelState = {};
        show_.Machine().SetDac(0, {40, 40, 40});
        show_.PressEsc();
        scenes::TunnelScene();
    }
    OfflineShow show_{8.0, 12, {2, 3}};
};

TEST_P(TunnelFirstFrame, PaletteSample) {
    const TunnelPaletteSample& s = GetParam();
    EXPECT_EQ(show_.Machine().Dac()[s.entry], s.colour);
}

INSTANTIATE_TEST_SUITE_P(Entries, TunnelFirstFrame, ::testing::ValuesIn(TunnelPaletteSamples),
                         [](const auto& test) {
                             return "Entry" + std::to_string(test.param.entry);
                         });

TEST_F(TunnelFirstFrame, IsDrawnWithEverythingAtZero) {
    EXPECT_EQ(show_.Machine().Copies(), 2);  // the clearing copy and one frame
    std::vector<std::uint8_t> want(64001, 0);
    scenes::DrawTunnelFrame(want.data(), Tables(), TunnelMotion{});
    const std::uint8_t* video = show_.Machine().VideoMemory();
    for (int o = 0; o < 64000; ++o) ASSERT_EQ(video[o], want[o]) << "at " << o;
    // The shifts were then taken from phases 0 and the phases stepped once.
    EXPECT_EQ(scenes::TunnelState.shiftA, 50);
    EXPECT_EQ(scenes::TunnelState.phaseA, 4);
    EXPECT_EQ(scenes::TunnelState.phaseB, 7);
    EXPECT_EQ(scenes::TunnelState.phaseC, 1);
}

// Entry 128 is written twice; the working arrays keep the rising half.
TEST_F(TunnelFirstFrame, WorkingPaletteKeepsTheRisingHalf) {
    EXPECT_EQ(core::PalR[128], 32);
    EXPECT_EQ(core::PalG[128], 47);
    EXPECT_EQ(core::PalB[128], 47);
    EXPECT_EQ(core::PalR[127], 31);
    EXPECT_EQ(core::PalG[127], 46);
    EXPECT_EQ(core::PalR[0], 0);
}

// The palette is symmetric: e and 255 - e show the same colour.
TEST_F(TunnelFirstFrame, PaletteIsSymmetric) {
    for (int e = 0; e < 128; ++e) {
        EXPECT_EQ(show_.Machine().Dac()[e], show_.Machine().Dac()[255 - e]) << "entry " << e;
    }
}

// Checks each frame as its copy waits: the window as drawn from the motion
// stepped once per frame before it, starting from all 0.
class TunnelWatcher : public platform::OfflineMachine::Observer {
  public:
    explicit TunnelWatcher(OfflineShow& show) : show_(show) { show.Machine().AddObserver(*this); }
    void OnRetrace(const platform::OfflineMachine::Retrace&) override {
        const std::int64_t copies = show_.Machine().Copies();
        if (copies == 0 || copies == lastCopies_) return;
        lastCopies_ = copies;
        scenes::DrawTunnelFrame(model_.data(), Tables(), motion_);
        scenes::StepTunnelMotion(motion_);
        if (!std::equal(model_.begin() + 3200, model_.begin() + 64000, core::WorkScreen + 3200)) {
            ++mismatches;
        }
        ++frames;
    }
    int frames = 0;
    int mismatches = 0;

  private:
    OfflineShow& show_;
    std::int64_t lastCopies_ = 0;
    TunnelMotion motion_{};
    std::vector<std::uint8_t> model_ = std::vector<std::uint8_t>(64001, 0);
};

TEST(TunnelScene, EachFrameUsesTheShiftsOfThePhasesBefore) {
    OfflineShow show(16.0, 12, {3, 0});
    scenes::TunnelState = {};
    music::UpdatePlayInfo();
    TunnelWatcher watcher(show);
    scenes::TunnelScene();
    EXPECT_GT(watcher.frames, 400);
    EXPECT_EQ(watcher.mismatches, 0);
}

// Every frame steps the motion once, and the scene leaves it where it got
// to: the next run goes on from there.
TEST(TunnelScene, LeavesItsMotionWhereTheLastFrameGotTo) {
    OfflineShow show(16.0, 12, {3, 0});
    scenes::TunnelState = {};
    music::UpdatePlayInfo();
    scenes::TunnelScene();
    const std::int64_t frames = show.Machine().Copies() - 1;
    EXPECT_GT(frames, 400);
    TunnelMotion want{};
    for (std::int64_t k = 0; k < frames; ++k) scenes::StepTunnelMotion(want);
    const TunnelMotion got = scenes::TunnelState;
    EXPECT_EQ(got.phaseA, want.phaseA);
    EXPECT_EQ(got.phaseB, want.phaseB);
    EXPECT_EQ(got.phaseC, want.phaseC);
    EXPECT_EQ(got.shiftA, want.shiftA);
    EXPECT_EQ(got.shiftB, want.shiftB);
    EXPECT_EQ(got.shiftC, want.shiftC);
}

}  // namespace
}  // namespace qelth::testing
