// Seek figures: how long a seek takes to be ready to present (the parked
// state of the scene that holds the moment restored, the quiet run to the
// first retrace at or after it), over random moments of the show, and how
// close the sound after a seek is to the full show's (the signal-to-
// difference ratio over the 5 s after it).
//
//   build/bench/qelth_seek_figures [MOMENTS [SOUND_MOMENTS]]   (default 60 20)
//
// Run it from a folder that holds exel.s3m (the build folder does).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "platform/retrace_clock.hpp"
#include "run/parked_states.hpp"
#include "run/runner.hpp"

namespace {

using namespace qelth;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

run::Description Show(bool soundHeard) {
    run::Description description;
    description.seed = 1;
    description.collectConsole = true;
    description.quiet = true;
    description.soundHeard = soundHeard;
    return description;
}

// The sound the outputs hear, up to `limit` interleaved samples.
class SoundTap final : public platform::OfflineMachine::Observer {
  public:
    explicit SoundTap(std::size_t limit) : limit_(limit) {}
    void OnAudio(std::span<const std::int16_t> interleaved) override {
        const std::size_t take = std::min(interleaved.size(), limit_ - samples.size());
        samples.insert(samples.end(), interleaved.begin(),
                       interleaved.begin() + static_cast<long>(take));
    }
    std::vector<std::int16_t> samples;

  private:
    std::size_t limit_;
};

struct Figures {
    double median = 0, p90 = 0, max = 0;
};

Figures Of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Figures f;
    f.median = values[values.size() / 2];
    f.p90 = values[values.size() * 9 / 10];
    f.max = values.back();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int moments = argc > 1 ? std::atoi(argv[1]) : 60;
    const int soundMoments = argc > 2 ? std::atoi(argv[2]) : 20;

    // The parked states, as the copy makes them.
    run::ParkedShow parked;
    run::ShowEnd end;
    const Clock::time_point parkStart = Clock::now();
    if (run::ParkShow(
            {}, "exel.s3m", {}, 1,
            [&](const run::ParkedState& state) { parked.scenes.push_back(state); }, end) != 0) {
        std::fputs("seek_figures: the show does not run here (is exel.s3m in this folder?)\n",
                   stderr);
        return 1;
    }
    parked.end = end;
    std::printf("parked states: %zu scenes in %.0f ms (a quiet run of the whole show)\n",
                parked.scenes.size(), Milliseconds(Clock::now() - parkStart));

    std::mt19937_64 random(20);
    // From 2 s after the show starts to its last retrace.
    std::uniform_int_distribution<std::int64_t> pick(2 * platform::SampleRate, end.sample);

    std::vector<double> ready;
    for (int i = 0; i < moments; ++i) {
        platform::SongMoment at;
        at.sample = pick(random);
        const Clock::time_point begin = Clock::now();
        run::Runner runner([&] {
            run::Description description = Show(true);
            description.start = run::StartFrom(*parked.HolderOf(at), at);
            return description;
        }());
        Clock::time_point opened{};
        runner.Gate()->OnOpen([&](const run::StartGate::Retrace&) {
            opened = Clock::now();
            runner.RequestStop(platform::StopKind::Abandon);
            return true;
        });
        runner.Run();
        if (opened == Clock::time_point{}) {
            std::fprintf(stderr, "seek_figures: the seek to sample %lld never arrived\n",
                         static_cast<long long>(at.sample));
            return 1;
        }
        ready.push_back(Milliseconds(opened - begin));
    }
    const Figures f = Of(ready);
    std::printf(
        "seek ready to present: median %.1f ms, 90%% %.1f ms, max %.1f ms over %d random "
        "moments\n",
        f.median, f.p90, f.max, moments);

    // The full show's sound, heard from its start.
    std::vector<std::int16_t> full;
    {
        run::Runner runner(Show(true));
        SoundTap tap(static_cast<std::size_t>(2 * (end.sample + platform::SampleRate)));
        runner.Observe(tap);
        runner.Run();
        full = std::move(tap.samples);
    }
    std::vector<double> ratios;
    for (int i = 0; i < soundMoments; ++i) {
        platform::SongMoment at;
        at.sample = std::min(pick(random), end.sample - 5 * platform::SampleRate);
        run::Description description = Show(true);
        description.start = run::StartFrom(*parked.HolderOf(at), at);
        run::Runner runner(std::move(description));
        SoundTap tap(2 * 5 * platform::SampleRate);
        runner.Observe(tap);
        std::int64_t from = 0;
        runner.Gate()->OnOpen([&](const run::StartGate::Retrace& retrace) {
            from = retrace.sample;
            return true;
        });
        runner.Run();
        double signal = 0, difference = 0;
        for (std::size_t k = 0; k < tap.samples.size(); ++k) {
            const double heard = full[static_cast<std::size_t>(2 * from) + k];
            signal += heard * heard;
            difference += (heard - tap.samples[k]) * (heard - tap.samples[k]);
        }
        const double ratio = difference == 0 ? 200.0 : 10 * std::log10(signal / difference);
        ratios.push_back(ratio);
        std::printf("sound after a seek to %8.3f s: %s%.1f dB\n",
                    static_cast<double>(at.sample) / platform::SampleRate,
                    difference == 0 ? "identical, > " : "", ratio);
    }
    if (!ratios.empty()) {
        std::printf("sound after a seek: at least %.1f dB over %d random moments (5 s each)\n",
                    *std::min_element(ratios.begin(), ratios.end()), soundMoments);
    }
    return 0;
}
