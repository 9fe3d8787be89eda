// The longest stretch of computing between two waits in a whole show: the
// time the machine renders no sound while the demo draws or builds tables
// (start-up, a scene's set-up). The live show's song lead must cover it, or
// the sound device runs dry there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "core/driver.hpp"
#include "platform/offline_machine.hpp"
#include "platform/retrace_clock.hpp"
#include "scenes/show.hpp"

namespace qelth::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Wall time between consecutive stretches of rendered audio, once the song
// plays (the start-up before the first sound is not a gap the device sees).
class StretchWatch final : public platform::OfflineMachine::Observer {
  public:
    explicit StretchWatch(const platform::OfflineMachine& machine) : machine_(machine) {}
    void OnAudio(std::span<const std::int16_t> /*interleaved*/) override {
        const Clock::time_point now = Clock::now();
        if (seen_) {
            const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
            if (gap > longestMs) {
                longestMs = gap;
                atSeconds = static_cast<double>(machine_.Now()) / platform::SampleRate;
            }
        }
        seen_ = true;
        last_ = now;
    }
    double longestMs = 0.0;
    double atSeconds = 0.0;

  private:
    const platform::OfflineMachine& machine_;
    bool seen_ = false;
    Clock::time_point last_{};
};

void BM_LongestComputeStretch(benchmark::State& state) {
    double longest = 0.0;
    double at = 0.0;
    for (auto _ : state) {
        platform::OfflineMachine::Options options;
        options.seed = 1;
        std::vector<std::string> console;
        options.consoleLog = &console;
        platform::OfflineMachine machine(options);
        StretchWatch watch(machine);
        machine.AddObserver(watch);
        platform::MachineScope scope(machine);
        core::DriverOptions driver;
        driver.moduleFileName = QELTH_SONG_FILE;
        if (core::RunDemo(scenes::ShowSequence(), driver) != 0) {
            state.SkipWithError("the show did not run");
            return;
        }
        if (watch.longestMs > longest) {
            longest = watch.longestMs;
            at = watch.atSeconds;
        }
    }
    state.counters["longest_ms"] = longest;
    state.counters["at_song_s"] = at;
}
BENCHMARK(BM_LongestComputeStretch)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qelth::bench
