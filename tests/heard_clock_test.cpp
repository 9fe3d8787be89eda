// The heard clock on a fake steady clock: callbacks as real drivers deliver
// them (steady, jittery, stalled, gone), queried every millisecond against
// the sample a listener hears at that moment.
#include "live/timing/heard_clock.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "platform/machine.hpp"

namespace qelth::testing {
namespace {

using live::Delivery;
using live::HeardClock;
using platform::SampleRate;

constexpr std::int64_t Buffer = 1024;  // frames per callback
constexpr double BufferSeconds = static_cast<double>(Buffer) / SampleRate;
constexpr std::int64_t StartSample = 480'000;  // a show started at 10 s

struct Scenario {
    const char* name;
    std::vector<Delivery> deliveries;  // counted from the start sample
    std::optional<double> lostAt;      // the device goes away here
    std::int64_t latency;              // SDL's buffer and the driver's
    // What a listener hears at t, from the start sample on.
    std::function<double(double)> truth;
    double checkFrom;    // the error is checked from here
    double maxErrorMs;   // |clock - truth| from checkFrom on
    double maxSpreadMs;  // max - min of the error from checkFrom on: jitter
};

// Callback k at time(k), handing over buffer k.
std::vector<Delivery> Callbacks(int count, const std::function<double(int)>& time) {
    std::vector<Delivery> deliveries;
    for (int k = 0; k < count; ++k) deliveries.push_back({time(k), (k + 1) * Buffer});
    return deliveries;
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> scenarios;
    // A driver that calls back on time: buffer k is heard from k buffers on.
    scenarios.push_back({"steady callbacks",
                         Callbacks(200, [](int k) { return k * BufferSeconds; }), std::nullopt,
                         Buffer, [](double t) { return t * SampleRate; }, 0.0, 0.5, 0.5});
    // A sound server with 60 ms of latency that takes buffers unevenly: 15 ms,
    // then 30 ms, and so on, 22.5 ms a buffer on average. The listener hears
    // a steady stream 60 ms behind the deliveries' average; the deliveries
    // scatter by 7.5 ms around it.
    {
        const double average = 0.0225;
        std::vector<Delivery> deliveries;
        const auto frames = static_cast<std::int64_t>(average * SampleRate);
        double when = 0.0;
        for (int k = 0; k < 300; ++k) {
            deliveries.push_back({when, (k + 1) * frames});
            when += k % 2 == 0 ? 0.015 : 0.030;
        }
        constexpr std::int64_t Latency = SampleRate * 60 / 1000;
        // Deliveries lead a steady line by one buffer (on time) or one buffer
        // and 7.5 ms (early): on average by a buffer and 3.75 ms.
        const double lead = static_cast<double>(frames) + 0.00375 * SampleRate;
        scenarios.push_back(
            {"callbacks alternating 15 and 30 ms", deliveries, std::nullopt, Latency,
             [=](double t) {
                 return std::max(0.0, t * SampleRate + lead - static_cast<double>(Latency));
             },
             0.1, 1.0, 1.5});
    }
    // The stream stalls for 1.3 s after its first buffer, then runs steadily:
    // the listener hears the first buffer as the stall ends.
    scenarios.push_back(
        {"a 1.3 s stall at stream start",
         Callbacks(200, [](int k) { return k == 0 ? 0.0 : 1.3 + (k - 1) * BufferSeconds; }),
         std::nullopt, Buffer,
         [](double t) { return std::max(0.0, (t - 1.3) * SampleRate + Buffer); }, 1.35, 1.0, 1.0});
    // Steady for 2 s, then the device is unplugged: its last buffer plays
    // out, the removal is reported 5 ms later and from there the clock goes
    // on with the wall clock.
    {
        const int count = static_cast<int>(2.0 / BufferSeconds);
        const double lostAt = count * BufferSeconds + 0.005;
        const auto given = static_cast<double>(count * Buffer);
        scenarios.push_back({"a device that disappears",
                             Callbacks(count, [](int k) { return k * BufferSeconds; }), lostAt,
                             Buffer,
                             [=](double t) {
                                 return t < lostAt ? std::min(t * SampleRate, given)
                                                   : given + (t - lostAt) * SampleRate;
                             },
                             0.0, 1.0, 1.0});
    }
    return scenarios;
}

// Cases print as their names.
void PrintTo(const Scenario& c, std::ostream* out) {
    *out << c.name;
}

class HeardClockScenario : public ::testing::TestWithParam<Scenario> {};

// Queried every millisecond the clock never runs backwards, never passes what
// the device was given, tracks what is heard within the case's error, and
// does not inherit the callbacks' jitter.
TEST_P(HeardClockScenario, FollowsWhatIsHeard) {
    const Scenario& c = GetParam();
    HeardClock::Options options;
    options.startSample = StartSample;
    options.latencySamples = c.latency;
    HeardClock clock(options);
    clock.StartDevice(0.0);
    std::size_t next = 0;
    std::int64_t delivered = 0;
    std::int64_t previous = StartSample;
    bool lost = false;
    double minError = 1e9;
    double maxError = -1e9;
    const double end = c.deliveries.back().seconds + (c.lostAt ? 1.0 : 0.0);
    for (double t = 0.0; t <= end; t += 0.001) {
        while (next < c.deliveries.size() && c.deliveries[next].seconds <= t) {
            clock.OnDelivery(c.deliveries[next]);
            delivered = c.deliveries[next].delivered;
            ++next;
        }
        if (c.lostAt && !lost && t >= *c.lostAt) {
            clock.LoseDevice(t);
            lost = true;
        }
        const std::int64_t heard = clock.Heard(t);
        ASSERT_GE(heard, previous) << "backwards at " << t;
        if (!lost) {
            ASSERT_LE(heard, StartSample + delivered) << "past the deliveries at " << t;
        }
        previous = heard;
        if (t < c.checkFrom) continue;
        const double errorMs =
            (static_cast<double>(heard - StartSample) - c.truth(t)) * 1000.0 / SampleRate;
        minError = std::min(minError, errorMs);
        maxError = std::max(maxError, errorMs);
    }
    EXPECT_LE(std::max(std::abs(minError), std::abs(maxError)), c.maxErrorMs);
    EXPECT_LE(maxError - minError, c.maxSpreadMs);
    EXPECT_EQ(clock.OnDevice(), !lost);
}

INSTANTIATE_TEST_SUITE_P(Drivers, HeardClockScenario, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// Without a device the clock is the wall clock from the start of the show;
// before it starts it stands at the start sample.
TEST(HeardClock, WithoutADeviceRunsWithTheWallClock) {
    HeardClock::Options options;
    options.startSample = StartSample;
    HeardClock clock(options);
    EXPECT_EQ(clock.Heard(5.0), StartSample);
    EXPECT_FALSE(clock.Running());
    clock.StartWallClock(5.0);
    EXPECT_EQ(clock.Heard(5.0), StartSample);
    EXPECT_EQ(clock.Heard(6.5), StartSample + SampleRate * 3 / 2);
    EXPECT_EQ(clock.Consumed(6.5), StartSample + SampleRate * 3 / 2);
    EXPECT_DOUBLE_EQ(clock.TimeOfHeard(StartSample + 2 * SampleRate, 6.5), 7.0);
    EXPECT_DOUBLE_EQ(clock.TimeOfHeard(StartSample, 6.5), 6.5);
}

// A device lost before its first callback hands over to the wall clock
// at the start sample; one lost mid-show goes on from where it stood, at
// the wall clock's rate.
TEST(HeardClock, ALostDeviceGoesOnFromWhereItStood) {
    struct Case {
        const char* name;
        int callbacks;
    };
    for (const Case& c : {Case{"before the first callback", 0}, Case{"mid-show", 100}}) {
        SCOPED_TRACE(c.name);
        HeardClock::Options options;
        options.latencySamples = Buffer;
        HeardClock clock(options);
        clock.StartDevice(0.0);
        for (int k = 0; k < c.callbacks; ++k)
            clock.OnDelivery({k * BufferSeconds, (k + 1) * Buffer});
        const double lostAt = c.callbacks * BufferSeconds;
        const std::int64_t before = clock.Heard(lostAt);
        clock.LoseDevice(lostAt);
        EXPECT_EQ(clock.Heard(lostAt), before);
        EXPECT_EQ(clock.Heard(lostAt + 2.0), before + 2 * SampleRate);
        // Deliveries that were still under way change nothing any more.
        clock.OnDelivery({lostAt + 0.01, 1'000'000});
        EXPECT_EQ(clock.Heard(lostAt + 2.0), before + 2 * SampleRate);
    }
}

// A device that takes nothing for three seconds has stopped: the clock says
// so, whether it stopped mid-show or never called back at all; the longest
// stall a working driver shows at stream start (1.3 s) is not mistaken for it.
TEST(HeardClock, ADeviceThatTakesNothingForThreeSecondsIsSilent) {
    struct Case {
        const char* name;
        int callbacks;    // steady callbacks from the start at time 0
        double silentAt;  // the first moment it counts as silent
    };
    for (const Case& c :
         {Case{"mid-show", 100, 99 * BufferSeconds + 3.0}, Case{"never called back", 0, 3.0}}) {
        SCOPED_TRACE(c.name);
        HeardClock clock(HeardClock::Options{});
        clock.StartDevice(0.0);
        for (int k = 0; k < c.callbacks; ++k)
            clock.OnDelivery({k * BufferSeconds, (k + 1) * Buffer});
        EXPECT_FALSE(clock.DeviceSilent(c.silentAt - 0.01));
        EXPECT_TRUE(clock.DeviceSilent(c.silentAt + 0.01));
        // Once it is lost, the wall clock runs and nothing is silent.
        clock.LoseDevice(c.silentAt + 0.01);
        EXPECT_FALSE(clock.DeviceSilent(c.silentAt + 10.0));
    }
    HeardClock stalled(HeardClock::Options{});
    stalled.StartDevice(0.0);
    stalled.OnDelivery({0.0, Buffer});
    stalled.OnDelivery({1.3, 2 * Buffer});
    EXPECT_FALSE(stalled.DeviceSilent(1.3));
    EXPECT_FALSE(stalled.DeviceSilent(4.2));
    EXPECT_TRUE(stalled.DeviceSilent(4.31));
    // Without a device nothing is silent.
    HeardClock wall(HeardClock::Options{});
    wall.StartWallClock(0.0);
    EXPECT_FALSE(wall.DeviceSilent(100.0));
}

// An output that reports the sample it is playing (a PulseAudio stream) is
// heard exactly there, however much of its sound waits in the server; with
// the latency overridden the reports are ignored and what was handed to it,
// minus that latency, is heard instead.
TEST(HeardClock, AReportingOutputIsHeardWhereItSays) {
    constexpr std::int64_t Handed = 2400;   // the server holds 50 ms ahead
    constexpr std::int64_t Override = 480;  // --audio-latency 10
    constexpr double Step = 0.005;          // a write every 5 ms
    constexpr std::int64_t PerStep = 240;
    struct Case {
        const char* name;
        bool useReports;
        std::int64_t latency;
        std::int64_t expectedBehindHanded;
    };
    for (const Case& c :
         {Case{"reports", true, 0, Handed}, Case{"override", false, Override, Override}}) {
        SCOPED_TRACE(c.name);
        HeardClock::Options options;
        options.startSample = StartSample;
        options.latencySamples = c.latency;
        options.useReportedHeard = c.useReports;
        HeardClock clock(options);
        clock.StartDevice(0.0);
        for (int k = 1; k <= 400; ++k) {
            const std::int64_t heard = k * PerStep;
            clock.OnDelivery({k * Step, heard + Handed, heard});
        }
        const double now = 400 * Step;
        const std::int64_t handed = StartSample + 400 * PerStep + Handed;
        EXPECT_NEAR(static_cast<double>(clock.Heard(now)),
                    static_cast<double>(handed - c.expectedBehindHanded), 2.0);
        // The machine's lead is measured from what the output has taken.
        if (c.useReports) {
            EXPECT_EQ(clock.Consumed(now), handed);
        }
    }
}

}  // namespace
}  // namespace qelth::testing

namespace qelth::testing {
namespace {

// A PulseAudio stream's first playback times run ahead of its sound while
// its buffer fills, and it says nothing true before it plays: deliveries
// without a report are only "the device took sound", the clock is not known
// until the first report, and a report far behind the line through those
// before starts the fit over, so the first pictures are not chosen early.
TEST(HeardClock, AStreamIsHeardOnlyOnceItsReportsAreTrue) {
    constexpr double Step = 0.0075;  // a write every 7.5 ms
    constexpr std::int64_t PerStep = 360;
    // What a listener hears at write k: the stream plays from write 1 on.
    const auto truth = [](double k) { return (k - 1.0) * PerStep; };
    struct Case {
        const char* name;
        std::vector<std::int64_t> first;  // reported at writes 1-3 (-1: nothing)
    };
    const std::vector<Case> cases = {
        {"nothing said at first", {-1, -1, -1}},
        {"a first report 16 ms ahead, stuck while the buffer fills", {-1, 1124, 1124}},
        {"true from the start", {0, PerStep, 2 * PerStep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeardClock::Options options;
        options.startSample = StartSample;
        options.reportsOnceKnown = true;
        HeardClock clock(options);
        clock.StartDevice(0.0);
        EXPECT_FALSE(clock.Known(0.0));
        for (int k = 1; k <= 3; ++k) {
            clock.OnDelivery(
                {k * Step, 1080 + k * PerStep, c.first[static_cast<std::size_t>(k - 1)]});
        }
        EXPECT_EQ(clock.Known(3 * Step), c.first.back() >= 0);
        for (int k = 4; k <= 8; ++k) {
            clock.OnDelivery({k * Step, 1080 + k * PerStep, std::llround(truth(k))});
        }
        EXPECT_TRUE(clock.Known(8 * Step));
        // Right away, between two writes: within a sample or two.
        EXPECT_NEAR(static_cast<double>(clock.Heard(8.5 * Step)),
                    static_cast<double>(StartSample) + truth(8.5), 2.0);
    }
}

// A stream that never says what it plays is fitted on what it took after a
// while, so the show never waits for reports that do not come.
TEST(HeardClock, AStreamThatNeverReportsIsKnownAfterAWhile) {
    HeardClock::Options options;
    options.startSample = StartSample;
    options.reportsOnceKnown = true;
    HeardClock clock(options);
    clock.StartDevice(0.0);
    for (int k = 1; k <= 200; ++k) clock.OnDelivery({k * 0.005, k * 240, -1});
    EXPECT_TRUE(clock.Known(HeardClock::ReportWaitSeconds));
    EXPECT_GT(clock.Heard(1.0), StartSample + 240 * 100);
    // Without the rule, an output that reports nothing is known at once.
    HeardClock plain(HeardClock::Options{});
    plain.StartDevice(0.0);
    EXPECT_TRUE(plain.Known(0.0));
    EXPECT_FALSE(HeardClock(HeardClock::Options{}).Known(0.0));  // not started
}

}  // namespace
}  // namespace qelth::testing
