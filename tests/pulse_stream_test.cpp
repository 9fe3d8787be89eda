// The PulseAudio stream against a real PulseAudio server of the test's own
// (a null sink, its socket in a temporary folder): what it reports as heard,
// the underflows it counts as dropouts, and a close that does not wait for a
// stopped server. Skipped where pulseaudio is not installed.
#include "live/pulse_stream.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live/timing/audio_ring.hpp"
#include "live/timing/delivery_log.hpp"
#include "platform/machine.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;
using platform::SampleRate;

// Waits until the ring has given the server `frames`, for at most 5 s (an
// idle null sink starts a new stream only once the silence it rendered
// ahead of time has run out, up to about 2 s).
bool WaitUntilConsumed(const live::AudioRing& ring, std::int64_t frames) {
    for (int i = 0; i < 500 && ring.Consumed() < frames; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ring.Consumed() >= frames;
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class PulseServer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "pulseaudio is not installed";
        }
        char name[] = "/tmp/qelth-pulse-test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        const std::string socket = (folder_ / "native").string();
        fs::create_directories(folder_ / "run");
        fs::permissions(folder_ / "run", fs::perms::owner_all);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            setenv("HOME", folder_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
            setenv("PULSE_RUNTIME_PATH", (folder_ / "run").c_str(), 1);
            const std::string protocol = "module-native-protocol-unix socket=" + socket;
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--system=no", "--log-target=stderr", "--log-level=0", "-L",
                   protocol.c_str(), "-L", "module-null-sink rate=48000 channels=2",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(fs::exists(socket)) << "the test's pulseaudio did not start";
    }

    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGCONT);
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        unsetenv("PULSE_SERVER");
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    std::unique_ptr<live::PulseStream> Open(live::AudioRing& ring, live::DeliveryLog& log) {
        live::PulseStream::Options options;
        options.targetLatencySamples = SampleRate * 30 / 1000;
        std::string why;
        auto stream = live::PulseStream::Open(options, ring, log, Seconds, why);
        EXPECT_NE(stream, nullptr) << why;
        return stream;
    }

    fs::path folder_;
    pid_t server_ = -1;
};

std::vector<std::int16_t> Tone(std::int64_t frames) {
    std::vector<std::int16_t> sound(static_cast<std::size_t>(2 * frames));
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>(i % 200);
    return sound;
}

// A ring that runs dry while the show goes on: the server underflows (a
// dropout) and the ring was empty when the server ran low (an underrun).
// A ring that is finished runs dry without either being counted.
TEST_F(PulseServer, CountsTheServersUnderflowsAsDropouts) {
    struct Case {
        const char* name;
        bool finished;
        bool counted;
    };
    for (const Case& c :
         {Case{"the show goes on", false, true}, Case{"the show is over", true, false}}) {
        SCOPED_TRACE(c.name);
        live::AudioRing ring(SampleRate);
        live::DeliveryLog log;
        auto stream = Open(ring, log);
        ASSERT_NE(stream, nullptr);
        const std::vector<std::int16_t> sound = Tone(SampleRate / 10);
        ASSERT_EQ(ring.Write(sound), sound.size() / 2);
        if (c.finished) ring.Finish();
        stream->Start();
        ASSERT_TRUE(WaitUntilConsumed(ring, SampleRate / 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(stream->Dropouts() > 0, c.counted) << stream->Dropouts();
        EXPECT_EQ(stream->Underruns() > 0, c.counted) << stream->Underruns();
        EXPECT_GT(stream->LatencySamples(), 0);
    }
}

// Every write says what is heard: never more than was handed over, moving
// on at the sample rate, behind what was handed by about the latency.
TEST_F(PulseServer, ReportsTheSampleBeingHeard) {
    live::AudioRing ring(SampleRate * 2);
    live::DeliveryLog log;
    auto stream = Open(ring, log);
    ASSERT_NE(stream, nullptr);
    const std::vector<std::int16_t> sound = Tone(SampleRate * 2);
    ring.Write(sound);
    stream->Start();
    ASSERT_TRUE(WaitUntilConsumed(ring, SampleRate / 10));
    std::vector<live::Delivery> deliveries;
    log.Drain([&](const live::Delivery&) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    log.Drain([&](const live::Delivery& d) { deliveries.push_back(d); });
    ASSERT_GT(deliveries.size(), 10u);
    int reported = 0;
    for (const live::Delivery& d : deliveries) {
        if (d.heard < 0) continue;
        ++reported;
        EXPECT_LE(d.heard, d.delivered);
    }
    EXPECT_GT(reported, 10);
    // Over the second: heard moved on with the time.
    const live::Delivery& first = deliveries.front();
    const live::Delivery& last = deliveries.back();
    ASSERT_GE(first.heard, 0);
    ASSERT_GE(last.heard, 0);
    const double rate =
        static_cast<double>(last.heard - first.heard) / (last.seconds - first.seconds);
    EXPECT_NEAR(rate, SampleRate, SampleRate * 0.1) << deliveries.size() << " deliveries";
    EXPECT_LE(last.delivered - last.heard, stream->LatencySamples() + SampleRate / 100);
    EXPECT_EQ(stream->Dropouts(), 0);
    // The test's server plays into a null sink: what leaves it is heard.
    EXPECT_TRUE(stream->HeardAsTaken());
    EXPECT_GT(stream->SinkLatencyUsec(), 0u);
    // A longer buffer asked for while playing is granted.
    const std::int64_t before = stream->LatencySamples();
    stream->SetTargetLatency(before * 3);
    for (int i = 0; i < 100 && stream->LatencySamples() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(stream->LatencySamples(), before * 2);
}

// A ring that holds (a pause, a seek on its way) gives the server silence:
// the stream goes on being fed, so the server never runs dry (one that ran
// dry would drop the start of the sound after the hold); what it reports
// counts the ring's frames, so heard stands at the frame held at until the
// hold ends and then moves on from there.
TEST_F(PulseServer, AHoldingRingGivesTheServerSilenceAndHeardStands) {
    live::AudioRing ring(SampleRate * 2, SampleRate * 5 / 1000);
    live::DeliveryLog log;
    auto stream = Open(ring, log);
    ASSERT_NE(stream, nullptr);
    ring.Write(Tone(SampleRate));
    stream->Start();
    ASSERT_TRUE(WaitUntilConsumed(ring, SampleRate / 10));
    ring.Hold();
    for (int i = 0; i < 100 && !ring.Holding(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ring.Holding());
    const std::int64_t held = ring.Consumed();
    // What the server had of the sound is heard, then only silence.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    log.Drain([](const live::Delivery&) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<live::Delivery> holding;
    log.Drain([&](const live::Delivery& d) { holding.push_back(d); });
    EXPECT_GT(holding.size(), 20u) << "the server was not fed while the ring held";
    for (const live::Delivery& d : holding) {
        EXPECT_EQ(d.delivered, held);
        EXPECT_EQ(d.heard, held);
    }
    ring.Release();
    ASSERT_TRUE(WaitUntilConsumed(ring, held + SampleRate / 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<live::Delivery> after;
    log.Drain([&](const live::Delivery& d) { after.push_back(d); });
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after.back().heard, held + SampleRate / 10);
    EXPECT_LE(after.back().heard, after.back().delivered);
    EXPECT_EQ(stream->Dropouts(), 0);
    EXPECT_EQ(stream->Underruns(), 0);
}

// A server stopped mid-show (SIGSTOP) cannot hold the stream's close.
TEST_F(PulseServer, ClosesAtOnceWhenTheServerIsStopped) {
    live::AudioRing ring(SampleRate);
    live::DeliveryLog log;
    auto stream = Open(ring, log);
    ASSERT_NE(stream, nullptr);
    ring.Write(Tone(SampleRate / 2));
    stream->Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(server_, SIGSTOP);
    const double before = Seconds();
    stream->Pause();
    stream.reset();
    EXPECT_LT(Seconds() - before, 0.5);
}

// No server: Open says so, and quickly.
TEST(PulseStream, WithoutAServerOpenFails) {
    setenv("PULSE_SERVER", "unix:/nonexistent/qelth-no-server", 1);
    live::AudioRing ring(1024);
    live::DeliveryLog log;
    std::string why;
    const double before = Seconds();
    auto stream = live::PulseStream::Open({SampleRate * 30 / 1000, 2000}, ring, log, Seconds, why);
    unsetenv("PULSE_SERVER");
    EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_LT(Seconds() - before, 2.5);
}

}  // namespace
}  // namespace qelth::testing
