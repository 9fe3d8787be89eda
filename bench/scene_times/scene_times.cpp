// qelth_scene_times: the whole show on the offline machine, as `--headless`
// runs it, with the wall-clock time each scene takes. Built natively and for
// the web page (run by node), so the two builds' scenes can be set side by
// side: where the page loses its time, scene by scene.
//   qelth_scene_times [--normal] [--seed N] [SONG]
// --normal mixes the sound as a listener hears it; by default the mixing is
// the cheapest, as wherever nobody hears the sound.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver.hpp"
#include "music/midas.hpp"
#include "platform/offline_machine.hpp"
#include "scenes/show.hpp"

namespace {

using namespace qelth;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    bool normal = false;
    std::uint32_t seed = 1;
    std::string song = "exel.s3m";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--normal") {
            normal = true;
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            song = argv[i];
        }
    }
    music::midas::SetMixingQuality(normal ? music::midas::MixingQuality::Normal
                                          : music::midas::MixingQuality::Cheapest);
    std::vector<std::string> console;
    platform::OfflineMachine::Options options;
    options.seed = seed;
    options.consoleLog = &console;
    platform::OfflineMachine machine(options);

    const std::span<const core::Scene> scenes = scenes::ShowSequence();
    struct Mark {
        Clock::time_point at;
        std::int64_t sample;
    };
    std::vector<Mark> marks;
    const Clock::time_point start = Clock::now();
    int status = 0;
    {
        platform::MachineScope scope(machine);
        core::DriverOptions driver;
        driver.moduleFileName = song;
        driver.beforeScene = [&](std::size_t) {
            marks.push_back({Clock::now(), machine.Now()});
            return true;
        };
        status = core::RunDemo(scenes, driver);
    }
    const Clock::time_point end = Clock::now();
    marks.push_back({end, machine.Now()});
    if (status != 0 || marks.size() != scenes.size() + 1) {
        std::fprintf(stderr, "qelth_scene_times: the show did not run to its end (status %d)\n",
                     status);
        return 1;
    }

    std::printf("%-10s %10s %10s %10s\n", "scene", "ms", "music s", "x real");
    const auto row = [](std::string_view name, double ms, std::int64_t samples) {
        const double seconds = static_cast<double>(samples) / platform::SampleRate;
        std::printf("%-10.*s %10.1f %10.2f %10.1f\n", static_cast<int>(name.size()), name.data(),
                    ms, seconds, ms > 0 ? seconds * 1000 / ms : 0.0);
    };
    row("start-up", Milliseconds(start, marks.front().at), marks.front().sample);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        row(scenes[i].name, Milliseconds(marks[i].at, marks[i + 1].at),
            marks[i + 1].sample - marks[i].sample);
    }
    row("show", Milliseconds(start, end), machine.Now());
    return 0;
}
