// The machine kept in real time, on a fake clock: it renders its sound in
// stretches into the ring, a fake device takes buffers from it at its own
// pace, and the throttle holds the machine back by the heard clock. The
// ring must never run dry while the machine computes for less than the
// lead, and the machine must never run far past the lead.
#include "live/timing/throttle.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "live/timing/audio_ring.hpp"
#include "live/timing/heard_clock.hpp"
#include "platform/machine.hpp"

namespace qelth::testing {
namespace {

using platform::SampleRate;

constexpr std::int64_t Lead = SampleRate * 150 / 1000;
constexpr std::int64_t Margin = SampleRate * 20 / 1000;
constexpr std::int64_t Chunk = 256;  // the offline machine's render stretch
constexpr std::int64_t DeviceBuffer = 1024;

struct Case {
    const char* name;
    double computeAt;       // the machine stops rendering here (seconds)
    double computeSeconds;  // for this long (a scene's set-up)
    double deviceJitter;    // callbacks alternate this much early and late
    bool expectUnderrun;
};

struct Outcome {
    std::int64_t underruns = 0;
    std::int64_t maxAhead = 0;  // rendered past what the device took
    int wakeups = 0;
    double seconds = 0.0;
};

Outcome Simulate(const Case& c) {
    live::AudioRing ring(static_cast<std::size_t>(Lead + SampleRate / 2));
    live::Throttle throttle(Lead, Margin);
    live::HeardClock::Options options;
    options.latencySamples = DeviceBuffer;
    live::HeardClock clock(options);
    std::vector<std::int16_t> chunk(2 * Chunk, 1);
    std::vector<std::int16_t> device(2 * DeviceBuffer);
    Outcome out;
    const double step = 0.0001;
    const double period = static_cast<double>(DeviceBuffer) / SampleRate;
    double machineFree = 0.0;  // the machine's next moment to act
    double nextCallback = -1.0;
    double deviceStart = 0.0;
    int callback = 0;
    std::int64_t written = 0;
    bool computed = false;
    for (double t = 0.0; t < 3.0; t += step) {
        if (nextCallback >= 0 && t >= nextCallback) {
            ring.Read(device.data(), DeviceBuffer);
            clock.OnDelivery({t, ring.Consumed()});
            ++callback;
            const double jitter = callback % 2 == 0 ? c.deviceJitter : -c.deviceJitter;
            nextCallback = std::max(deviceStart + callback * period + jitter, t + step);
        }
        if (t < machineFree) continue;
        if (!computed && t >= c.computeAt) {
            computed = true;
            machineFree = t + c.computeSeconds;
            continue;
        }
        if (nextCallback < 0 && written >= Lead) {
            clock.StartDevice(t);
            deviceStart = t;
            nextCallback = t;
        }
        const double wait =
            nextCallback < 0 ? 0.0 : throttle.WaitSeconds(written, clock.Consumed(t));
        if (wait > 0) {
            machineFree = t + std::min(wait, 0.02);
            ++out.wakeups;
            continue;
        }
        ring.Write(chunk);
        written += Chunk;
        out.maxAhead = std::max(out.maxAhead, written - ring.Consumed());
    }
    out.underruns = ring.Underruns();
    out.seconds = 3.0;
    return out;
}

// Cases print as their names.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ThrottleCase : public ::testing::TestWithParam<Case> {};

TEST_P(ThrottleCase, KeepsTheSoundAheadOfTheDeviceByTheLead) {
    const Case& c = GetParam();
    const Outcome out = Simulate(c);
    EXPECT_EQ(out.underruns > 0, c.expectUnderrun) << out.underruns << " underruns";
    // Past the lead by at most a stretch and what the device has in hand.
    EXPECT_LE(out.maxAhead, Lead + Chunk + 2 * DeviceBuffer);
    // The machine sleeps in stretches, not for every chunk.
    EXPECT_LE(out.wakeups / out.seconds, 120.0);
}

INSTANTIATE_TEST_SUITE_P(Machines, ThrottleCase,
                         ::testing::Values(Case{"SteadyDevice", 10.0, 0.0, 0.0, false},
                                           Case{"JitteryDevice", 10.0, 0.0, 0.007, false},
                                           Case{"SetUpShorterThanTheLead", 1.0, 0.1, 0.007, false},
                                           Case{"SetUpLongerThanTheLead", 1.0, 0.3, 0.0, true}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// Inside the lead the machine renders on; past it, it waits until it is the
// margin under the lead again.
TEST(Throttle, WaitsUntilTheMarginUnderTheLead) {
    const live::Throttle throttle(Lead, Margin);
    struct Row {
        std::int64_t rendered;
        std::int64_t consumed;
        double wait;
    };
    for (const Row& row : {Row{Lead, 0, 0.0}, Row{1000 + Lead, 1000, 0.0},
                           Row{Lead + 480, 0, (480.0 + Margin) / SampleRate}}) {
        EXPECT_DOUBLE_EQ(throttle.WaitSeconds(row.rendered, row.consumed), row.wait);
    }
}

// The ring hands out what was written, in order, fills a short read with
// silence and counts it as an underrun until the show is finished.
TEST(AudioRing, CopiesInOrderAndCountsUnderruns) {
    live::AudioRing ring(4);
    const std::vector<std::int16_t> first = {1, -1, 2, -2, 3, -3};
    EXPECT_EQ(ring.Write(first), 3u);
    const std::vector<std::int16_t> second = {4, -4, 5, -5};
    EXPECT_EQ(ring.Write(second), 1u);  // full
    std::vector<std::int16_t> out(6);
    EXPECT_EQ(ring.Read(out.data(), 3), 3u);
    EXPECT_EQ(out, first);
    EXPECT_EQ(ring.Write(second), 2u);  // wraps around
    std::vector<std::int16_t> rest(8, 9);
    EXPECT_EQ(ring.Read(rest.data(), 4), 3u);
    EXPECT_EQ(rest, (std::vector<std::int16_t>{4, -4, 4, -4, 5, -5, 0, 0}));
    EXPECT_EQ(ring.Underruns(), 1);
    EXPECT_EQ(ring.Consumed(), 6);
    ring.Finish();
    EXPECT_EQ(ring.Read(rest.data(), 4), 0u);
    EXPECT_EQ(ring.Underruns(), 1);
}

// A hold fades the sound out one step a frame and then stands still:
// silence that is no underrun, nothing taken; a release fades in from the
// frame held at; muting fades to silence while the sound is still taken.
TEST(AudioRing, HoldsAndMutesWithFades) {
    constexpr std::size_t Fade = 4;
    live::AudioRing ring(64, Fade);
    const std::vector<std::int16_t> loud(2 * 40, 1000);
    ASSERT_EQ(ring.Write(loud), 40u);
    std::vector<std::int16_t> out(2 * 3);
    EXPECT_EQ(ring.Read(out.data(), 3), 3u);
    EXPECT_EQ(out, (std::vector<std::int16_t>(6, 1000)));
    ring.Hold();
    EXPECT_FALSE(ring.Holding());  // not before the reader has faded out
    EXPECT_GT(ring.Readable(), 0u);
    std::vector<std::int16_t> fading(2 * 8, 7);
    EXPECT_EQ(ring.Read(fading.data(), 8), 4u);  // the last at gain 0
    EXPECT_EQ(fading, (std::vector<std::int16_t>{750, 750, 500, 500, 250, 250, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0}));
    EXPECT_TRUE(ring.Holding());
    EXPECT_EQ(ring.Readable(), 0u);
    EXPECT_EQ(ring.Read(fading.data(), 8), 0u);
    EXPECT_EQ(ring.Consumed(), 7);
    EXPECT_EQ(ring.Underruns(), 0);
    ring.Release();
    EXPECT_EQ(ring.Read(fading.data(), 5), 5u);
    EXPECT_EQ(fading, (std::vector<std::int16_t>{250, 250, 500, 500, 750, 750, 1000, 1000, 1000,
                                                 1000, 0, 0, 0, 0, 0, 0}));
    ring.SetMuted(true);
    EXPECT_EQ(ring.Read(out.data(), 3), 3u);
    EXPECT_EQ(out, (std::vector<std::int16_t>{750, 750, 500, 500, 250, 250}));
    EXPECT_EQ(ring.Read(out.data(), 3), 3u);
    EXPECT_EQ(out, (std::vector<std::int16_t>(6, 0)));
    EXPECT_EQ(ring.Consumed(), 18);
    // Held while muted: at once.
    ring.Hold();
    EXPECT_EQ(ring.Read(out.data(), 3), 0u);
    EXPECT_TRUE(ring.Holding());
    // What was written and not read goes; new sound follows the frame held at.
    ring.DropUnread();
    EXPECT_EQ(ring.Readable(), 0u);
    const std::vector<std::int16_t> next(2 * 4, -2000);
    ASSERT_EQ(ring.Write(next), 4u);
    ring.SetMuted(false);
    ring.Release();
    std::vector<std::int16_t> rest(2 * 6, 9);
    EXPECT_EQ(ring.Read(rest.data(), 6), 4u);
    EXPECT_EQ(rest, (std::vector<std::int16_t>{-500, -500, -1000, -1000, -1500, -1500, -2000, -2000,
                                               0, 0, 0, 0}));
    EXPECT_EQ(ring.Underruns(), 1);  // that last read ran dry
}

// A hold that finds the ring dry stands still at once: no underrun.
TEST(AudioRing, AHoldOnADryRingStandsStillAtOnce) {
    live::AudioRing ring(16, 8);
    const std::vector<std::int16_t> some(2 * 2, 100);
    ring.Write(some);
    ring.Hold();
    std::vector<std::int16_t> out(2 * 4);
    EXPECT_EQ(ring.Read(out.data(), 4), 2u);
    EXPECT_TRUE(ring.Holding());
    EXPECT_EQ(ring.Underruns(), 0);
}

// The lead grows by half each time the device ran dry, up to its most, and
// shrinks by a tenth after each 20 s without that, down to its least.
TEST(Throttle, TheLeadGrowsAfterStallsAndShrinksBack) {
    constexpr std::int64_t MinLead = SampleRate * 30 / 1000;
    constexpr std::int64_t MaxLead = SampleRate * 150 / 1000;
    live::Throttle throttle(MinLead, MaxLead, Margin / 4);
    EXPECT_EQ(throttle.Lead(), MinLead);
    EXPECT_EQ(throttle.WaitSeconds(MinLead, 0), 0.0);
    throttle.OnStall(1.0);
    EXPECT_EQ(throttle.Lead(), MinLead * 3 / 2);
    EXPECT_EQ(throttle.WaitSeconds(MinLead * 3 / 2, 0), 0.0);
    for (int i = 0; i < 10; ++i) throttle.OnStall(2.0);
    EXPECT_EQ(throttle.Lead(), MaxLead);
    // Not yet: the last stall was less than 20 s ago.
    throttle.Relax(21.9);
    EXPECT_EQ(throttle.Lead(), MaxLead);
    throttle.Relax(22.0);
    EXPECT_EQ(throttle.Lead(), MaxLead - MaxLead / 10);
    throttle.Relax(30.0);
    EXPECT_EQ(throttle.Lead(), MaxLead - MaxLead / 10);
    for (double t = 42.0; t < 2000.0; t += 20.0) throttle.Relax(t);
    EXPECT_EQ(throttle.Lead(), MinLead);
    // A fixed lead never moves.
    live::Throttle fixed(Lead, Margin);
    fixed.OnStall(1.0);
    EXPECT_EQ(fixed.Lead(), Lead);
}

}  // namespace
}  // namespace qelth::testing
