// qelth: plays the show in a window with sound, or on the offline machine.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/shots.hpp"
#include "core/driver.hpp"
#include "platform/live_machine.hpp"
#include "platform/machine.hpp"
#include "platform/offline_machine.hpp"
#include "scenes/show.hpp"

namespace {

using namespace qelth;

core::DriverOptions DriverOptionsFrom(const app::Options& options) {
    core::DriverOptions driver;
    driver.verbose = options.verbose;
    return driver;
}

int RunOffline(const app::Options& options) {
    platform::OfflineMachine::Options machineOptions;
    machineOptions.pacing = options.pacing;
    machineOptions.seed = options.seed;
    platform::OfflineMachine machine(machineOptions);
    app::ShotTaker shots(machine, options.shots);
    if (!options.shots.empty()) machine.AddObserver(shots);

    platform::MachineScope scope(machine);
    const int status = core::RunDemo(scenes::ShowSequence(), DriverOptionsFrom(options));
    if (status != 0) return status;
    for (const app::Shot& missed : shots.Missed()) {
        std::fprintf(stderr, "qelth: the show ended before the song time of %s; it was not saved\n",
                     missed.file.c_str());
    }
    return shots.Failed() || !shots.AllTaken() ? 1 : 0;
}

int RunLive(platform::LiveMachine& machine, const app::Options& options) {
    platform::MachineScope scope(machine);
    return machine.Run([&] { return core::RunDemo(scenes::ShowSequence(), DriverOptionsFrom(options)); });
}

}  // namespace

int main(int argc, char** argv) {
    const app::ParseResult parsed = app::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "qelth: %s\nTry 'qelth --help' for the options.\n", parsed.error.c_str());
        return 2;
    }
    const app::Options& options = parsed.options;
    if (options.help) {
        std::fputs(app::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("qelth %s\n", QELTH_VERSION);
        return 0;
    }

    if (options.headless || !options.shots.empty()) return RunOffline(options);

    std::string error;
    std::unique_ptr<platform::LiveMachine> live =
        platform::LiveMachine::Open({options.pacing, options.seed}, error);
    if (!live) {
        std::fprintf(stderr, "qelth: no display (%s); running on the offline machine\n", error.c_str());
        return RunOffline(options);
    }
    return RunLive(*live, options);
}
