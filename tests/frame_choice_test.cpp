// Which frame the window shows at each refresh, on fake clocks: displays of
// several rates with vsync (presents wait for the refresh) and without
// (immediate), fed frames at every retrace by a machine that runs ahead.
#include "live/timing/frame_choice.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <vector>

#include "live/timing/frame_timeline.hpp"
#include "live/timing/present_stats.hpp"
#include "live/timing/refresh_model.hpp"
#include "platform/retrace_clock.hpp"

namespace qelth::testing {
namespace {

using live::ChoiceLeadSamples;
using live::TimelineEntry;
using platform::RetraceSample;
using platform::SampleRate;

constexpr double ShowSeconds = 4.0;
constexpr double MachineLead = 0.15;  // the machine runs this far ahead of what is heard
constexpr std::size_t TimelineSize = 24;
constexpr double PresentAhead = 0.002;
constexpr double PresentTakes = 0.0005;  // upload and copy

double Heard(double t) {
    return t * SampleRate;  // the heard clock, exact here
}

// The records the machine has made by `t` (a new picture at every retrace),
// the newest TimelineSize of them.
std::vector<TimelineEntry> EntriesAt(double t) {
    std::vector<TimelineEntry> entries;
    const std::int64_t made =
        platform::RetracesBy(static_cast<std::int64_t>(Heard(t + MachineLead)));
    for (std::int64_t n = std::max<std::int64_t>(1, made - TimelineSize + 1); n <= made; ++n) {
        entries.push_back({n, RetraceSample(n)});
    }
    return entries;
}

struct Display {
    const char* name;
    double nominalHz;  // what the display mode says
    double actualHz;   // what it does
    double phase;      // its first refresh
    bool vsync;        // presents wait for the refresh
};

struct Outcome {
    std::vector<std::int64_t> shown;  // record numbers, in the order shown
    std::vector<double> trueLagMs;    // seen on the real display - heard
    int presents = 0;
    int refreshes = 0;
    live::PresentStats stats;
};

// The presenter's loop, on the display's clock.
Outcome Present(const Display& d) {
    Outcome out;
    const double actualPeriod = 1.0 / d.actualHz;
    auto vblankAfter = [&](double t) {
        return d.phase + std::ceil((t - d.phase) / actualPeriod) * actualPeriod;
    };
    live::RefreshModel model(1.0 / d.nominalHz);
    live::ScreenFrames screen;
    double now = 0.0;
    double last = -1.0;
    while (now < ShowSeconds) {
        const double target = model.NextTarget(now, PresentAhead, last);
        now = std::max(now, target - PresentAhead);
        last = target;
        const auto heard = static_cast<std::int64_t>(Heard(target));
        const auto chosen = screen.Next(EntriesAt(now), heard, ChoiceLeadSamples(model.Period()));
        if (!chosen) continue;
        const double called = now;
        const double returned =
            d.vsync ? vblankAfter(called + PresentTakes) : called + PresentTakes;
        model.OnPresented(called, returned);
        ++out.presents;
        out.shown.push_back(chosen->number);
        out.stats.Shown(chosen->sample, heard);
        if (d.vsync) {
            out.trueLagMs.push_back((Heard(returned) - static_cast<double>(chosen->sample)) * 1000 /
                                    SampleRate);
        }
        now = returned;
    }
    out.refreshes = static_cast<int>(ShowSeconds * d.actualHz);
    return out;
}

// Cases print as their names.
void PrintTo(const Display& c, std::ostream* out) {
    *out << c.name;
}

class FrameChoiceOnDisplay : public ::testing::TestWithParam<Display> {};

// Frames go on screen in order, never more than half a refresh before their
// sound, on average neither early nor late, at most one present a refresh,
// never the same frame twice; a display faster than the retraces shows
// every frame, a slower one shows one at nearly every refresh.
TEST_P(FrameChoiceOnDisplay, ShowsTheFrameBeingHeard) {
    const Display& d = GetParam();
    const Outcome out = Present(d);
    ASSERT_FALSE(out.shown.empty());
    EXPECT_TRUE(std::is_sorted(out.shown.begin(), out.shown.end()));
    EXPECT_EQ(std::adjacent_find(out.shown.begin(), out.shown.end()), out.shown.end());
    EXPECT_LE(out.presents, out.refreshes + 1);
    const double halfRefreshMs = 500.0 / d.actualHz;
    // Once the model has found the display's grid (one second in).
    const std::size_t settled = out.trueLagMs.size() / static_cast<std::size_t>(ShowSeconds);
    double sum = 0.0;
    for (std::size_t i = settled; i < out.trueLagMs.size(); ++i) {
        EXPECT_GE(out.trueLagMs[i], -halfRefreshMs - 0.3) << "present " << i;
        EXPECT_LE(out.trueLagMs[i], 2 * halfRefreshMs + 0.3) << "present " << i;
        sum += out.trueLagMs[i];
    }
    const double mean = sum / static_cast<double>(out.trueLagMs.size() - settled);
    EXPECT_LE(std::abs(mean), 2.0);
    EXPECT_LE(std::abs(out.stats.MeanLagMs()), 2.0);
    const double frames = ShowSeconds * 70.086;
    if (d.actualHz > 70.086) {
        EXPECT_GE(static_cast<double>(out.shown.size()), frames - 3);
    } else {
        EXPECT_GE(out.presents, out.refreshes * 95 / 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Displays, FrameChoiceOnDisplay,
    ::testing::Values(Display{"At60Hz", 60, 60, 0.004, true},
                      Display{"At75Hz", 75, 75, 0.010, true},
                      Display{"At120Hz", 120, 120, 0.001, true},
                      Display{"At144Hz", 144, 144, 0.003, true},
                      Display{"At50HzSlowerThanTheRetraces", 50, 50, 0.007, true},
                      Display{"At59_5HzReportedAs60", 60, 59.5, 0.005, true}),
    [](const ::testing::TestParamInfo<Display>& param) { return std::string(param.param.name); });

// Without vsync each frame is presented as its retrace is heard: every frame
// is shown, lag is what a present takes.
TEST(FrameChoice, ImmediatePresentsEachFrameAtItsHeardTime) {
    live::ScreenFrames screen;
    live::PresentStats stats;
    int presents = 0;
    for (std::int64_t n = 1; static_cast<double>(RetraceSample(n)) < Heard(ShowSeconds); ++n) {
        const double due = static_cast<double>(RetraceSample(n)) / SampleRate;
        const auto chosen = screen.Next(EntriesAt(due), std::llround(Heard(due)), 0);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->number, n);
        stats.Shown(chosen->sample, std::llround(Heard(due + PresentTakes)));
        ++presents;
    }
    EXPECT_EQ(stats.ShownFrames(), presents);
    EXPECT_NEAR(stats.MeanLagMs(), PresentTakes * 1000, 0.05);
    EXPECT_NEAR(stats.MaxLagMs(), PresentTakes * 1000, 0.05);
}

// How far ahead a frame may go on screen: half a refresh, never more than
// half a retrace; the newest frame within it, nothing before the first.
TEST(FrameChoice, ChoosesTheNewestFrameWithinTheLead) {
    EXPECT_EQ(ChoiceLeadSamples(1.0 / 144), SampleRate / 288);
    EXPECT_EQ(ChoiceLeadSamples(1.0 / 60), RetraceSample(1) / 2);
    EXPECT_EQ(ChoiceLeadSamples(0.0), 0);
    const std::vector<TimelineEntry> entries = {{4, 1000}, {5, 1700}, {6, 2400}};
    struct Case {
        std::int64_t heard;
        std::int64_t lead;
        std::int64_t expected;  // 0: none
    };
    for (const Case& c :
         {Case{999, 0, 0}, Case{999, 1, 4}, Case{1699, 0, 4}, Case{1699, 1, 5}, Case{5000, 0, 6}}) {
        const auto chosen = live::ChooseFrame(entries, c.heard, c.lead);
        EXPECT_EQ(chosen ? chosen->number : 0, c.expected) << c.heard << " + " << c.lead;
    }
}

// A renderer whose presents return at once (no vsync behind it) leaves the
// refresh grid at the nominal rate; one whose presents wait follows the
// display, and starts over after a present far off the grid.
TEST(RefreshModel, FollowsPresentsThatWaitForTheRefresh) {
    live::RefreshModel model(1.0 / 60);
    model.OnPresented(0.0, 0.010);
    for (int k = 1; k < 50; ++k) model.OnPresented(0.010 + k / 60.0 - 0.0001, 0.010 + k / 60.0);
    EXPECT_NEAR(model.NextRefresh(1.0), 0.010 + 60 / 60.0, 1e-9);
    // Returns at once: no change.
    model.OnPresented(0.5, 0.5);
    EXPECT_NEAR(model.NextRefresh(1.0), 1.010, 1e-9);
    // A present that waited but lands between refreshes (a stall): the grid
    // starts from it.
    model.OnPresented(1.0, 1.0 + 0.010 + 0.5 / 60);
    EXPECT_NEAR(model.NextRefresh(1.015), 1.0 + 0.010 + 0.5 / 60, 1e-9);
    EXPECT_NEAR(model.NextRefresh(1.02), 1.0 + 0.010 + 1.5 / 60, 1e-9);
}

// Presents issued back to back tell a display that waits for its refresh
// (one return a refresh) from a renderer that only works (returns every few
// milliseconds); a model told not to follow presents keeps its grid however
// late they return.
TEST(RefreshModel, TellsRealVsyncFromWork) {
    const double period = 1.0 / 60;
    struct Case {
        const char* what;
        std::vector<double> returns;
        bool waits;
    };
    const std::vector<Case> cases = {
        {"one a refresh", {0.0, 0.0167, 0.0334, 0.0500, 0.0667, 0.0834}, true},
        {"one every two refreshes (a slow machine)", {0.0, 0.0333, 0.0667, 0.1000, 0.1334}, true},
        {"a display running a little slow", {0.0, 0.0175, 0.0349, 0.0524, 0.0699}, true},
        {"quick work", {0.0, 0.0047, 0.0095, 0.0141, 0.0190, 0.0236}, false},
        {"quick work with one stall", {0.0, 0.0046, 0.0400, 0.0447, 0.0493, 0.0540}, false},
        // Mesa's software OpenGL under Xvfb on a busy machine.
        {"work of half a refresh", {0.0, 0.0086, 0.0171, 0.0257, 0.0344, 0.0430}, false},
        {"work of two thirds of a refresh", {0.0, 0.0112, 0.0221, 0.0333, 0.0444}, false},
        {"too few presents to tell", {0.0, 0.0167}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(live::PresentsWaitForRefresh(c.returns, period), c.waits) << c.what;
    }

    live::RefreshModel model(period);
    model.FollowPresents(false);
    model.OnPresented(0.0, 0.010);
    for (int k = 1; k < 40; ++k) {
        // 4.7 ms of work, called 2 ms before the refresh.
        const double refresh = 0.010 + k * period;
        model.OnPresented(refresh - 0.002, refresh + 0.0027);
    }
    EXPECT_NEAR(model.NextRefresh(1.0), 1.010, 1e-9);
    EXPECT_DOUBLE_EQ(model.Period(), period);
}

// Records are only made for a changed picture or DAC; the ring keeps the
// newest and says so when an old one is gone.
TEST(FrameTimeline, RecordsChangesAndKeepsTheNewest) {
    live::FrameTimeline timeline(3);
    std::vector<std::uint8_t> picture(platform::FrameBytes, 0);
    platform::DacTable dac{};
    EXPECT_TRUE(timeline.Record(100, picture.data(), dac));
    EXPECT_FALSE(timeline.Record(200, picture.data(), dac));
    picture[63999] = 1;
    EXPECT_TRUE(timeline.Record(300, picture.data(), dac));
    dac[255].blue = 63;
    EXPECT_TRUE(timeline.Record(400, picture.data(), dac));
    picture[0] = 2;
    EXPECT_TRUE(timeline.Record(500, picture.data(), dac));
    EXPECT_EQ(timeline.Recorded(), 4);
    const auto entries = timeline.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.front().number, 2);
    EXPECT_EQ(entries.front().sample, 300);
    EXPECT_EQ(entries.back().sample, 500);
    live::TimelineFrame frame;
    EXPECT_FALSE(timeline.Copy(1, frame));
    ASSERT_TRUE(timeline.Copy(3, frame));
    EXPECT_EQ(frame.sample, 400);
    EXPECT_EQ(frame.dac[255].blue, 63);
    EXPECT_EQ(frame.picture[0], 0);
    EXPECT_EQ(frame.picture[63999], 1);
}

// Clearing forgets every record: nothing is held or copied from before, the
// next picture is recorded even when it is the last one again, and numbers
// go on counting up (the window's frame on screen only moves on).
TEST(FrameTimeline, ClearForgetsTheRecordsAndNumbersGoOn) {
    live::FrameTimeline timeline(4);
    std::vector<std::uint8_t> picture(platform::FrameBytes, 0);
    platform::DacTable dac{};
    EXPECT_TRUE(timeline.Record(100, picture.data(), dac));
    picture[5] = 1;
    EXPECT_TRUE(timeline.Record(200, picture.data(), dac));
    timeline.Clear();
    EXPECT_TRUE(timeline.Entries().empty());
    live::TimelineFrame frame;
    EXPECT_FALSE(timeline.Copy(2, frame));
    EXPECT_TRUE(timeline.Record(50, picture.data(), dac));  // the same picture, earlier
    EXPECT_FALSE(timeline.Record(60, picture.data(), dac));
    const auto entries = timeline.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].number, 3);
    EXPECT_EQ(entries[0].sample, 50);
    ASSERT_TRUE(timeline.Copy(3, frame));
    EXPECT_EQ(frame.picture[5], 1);
    EXPECT_EQ(timeline.Recorded(), 3);
}

// The --stats line, exactly.
TEST(PresentStats, PrintsTheStatsLine) {
    live::PresentStats stats;
    EXPECT_EQ(stats.Line(0, {}, "vsync"),
              "qelth: stats: frames=0 shown=0 repeats=0 never_shown=0 lag_mean_ms=0.0 "
              "lag_min_ms=0.0 lag_max_ms=0.0 underruns=0 dropouts=0 seeks=0 seek_max_ms=0.0 "
              "present=vsync");
    stats.Shown(48'000, 48'000 + 240);  // 5 ms late
    stats.Shown(96'000, 96'000 - 96);   // 2 ms early
    stats.Presented(true, false);
    EXPECT_EQ(stats.Line(7, {2, 3}, "immediate"),
              "qelth: stats: frames=7 shown=2 repeats=1 never_shown=5 lag_mean_ms=1.5 "
              "lag_min_ms=-2.0 lag_max_ms=5.0 underruns=2 dropouts=3 seeks=0 seek_max_ms=0.0 "
              "present=immediate");
    // Seeks made, and the longest from a key to its first frame on screen.
    stats.SeekMade();
    stats.SeekShown(81.26);
    stats.SeekMade();
    stats.SeekShown(40.0);
    stats.SeekMade();  // not shown yet
    EXPECT_NE(stats.Line(7, {2, 3}, "vsync").find(" seeks=3 seek_max_ms=81.3 present=vsync"),
              std::string::npos);
}

// A frame whose picture was on screen already is shown without a present: it
// counts as shown, and its lag (it has no moment of its own) counts nowhere.
TEST(PresentStats, AFrameShownWithoutAPresentHasNoLag) {
    live::PresentStats stats;
    stats.ShownWithoutLag();
    EXPECT_EQ(stats.ShownFrames(), 1);
    EXPECT_EQ(stats.MinLagMs(), 0.0);
    stats.Shown(48'000, 48'000 + 480);  // 10 ms late
    stats.ShownWithoutLag();
    EXPECT_EQ(stats.ShownFrames(), 3);
    EXPECT_DOUBLE_EQ(stats.MeanLagMs(), 10.0);
    EXPECT_DOUBLE_EQ(stats.MinLagMs(), 10.0);
    EXPECT_EQ(stats.Line(4, {}, "vsync"),
              "qelth: stats: frames=4 shown=3 repeats=0 never_shown=1 lag_mean_ms=10.0 "
              "lag_min_ms=10.0 lag_max_ms=10.0 underruns=0 dropouts=0 seeks=0 seek_max_ms=0.0 "
              "present=vsync");
}

// Only a present of the picture already on screen that no resize or expose
// asked for is a repeat.
TEST(PresentStats, CountsOnlyPresentsThatChangeNothing) {
    struct Case {
        bool sameRgb;
        bool redraw;
        std::int64_t repeats;
    };
    for (const Case c :
         {Case{false, false, 0}, Case{true, false, 1}, Case{true, true, 0}, Case{false, true, 0}}) {
        live::PresentStats stats;
        stats.Presented(c.sameRgb, c.redraw);
        EXPECT_EQ(stats.Repeats(), c.repeats) << c.sameRgb << c.redraw;
    }
}

// Lags keep their sign: all early frames give a negative maximum, all late
// ones a positive minimum.
TEST(PresentStats, KeepsTheSignOfTheLags) {
    live::PresentStats early;
    early.Shown(10'000, 10'000 - 480);  // 10 ms early
    early.Shown(20'000, 20'000 - 48);   // 1 ms early
    EXPECT_DOUBLE_EQ(early.MaxLagMs(), -1.0);
    EXPECT_DOUBLE_EQ(early.MinLagMs(), -10.0);
    live::PresentStats late;
    late.Shown(10'000, 10'000 + 96);
    late.Shown(20'000, 20'000 + 960);
    EXPECT_DOUBLE_EQ(late.MinLagMs(), 2.0);
    EXPECT_DOUBLE_EQ(late.MaxLagMs(), 20.0);
}

}  // namespace
}  // namespace qelth::testing
