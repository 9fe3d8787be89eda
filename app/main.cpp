// qelth: plays the show in a window with sound, or on the offline machine,
// where it can also be recorded.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/option_table.hpp"
#include "app/options.hpp"
#include "app/outputs.hpp"
#include "app/record.hpp"
#include "app/scene_jump.hpp"
#include "app/shots.hpp"
#include "app/stop_message.hpp"
#include "core/driver.hpp"
#include "live/live_machine.hpp"
#include "media/output_target.hpp"
#include "music/midas.hpp"
#include "platform/frame_hash.hpp"
#include "platform/machine.hpp"
#include "platform/offline_machine.hpp"
#include "run/parked_states.hpp"
#include "run/start_gate.hpp"
#include "scenes/show.hpp"

namespace {

using namespace qelth;

// Where the show starts: the first scene, or a later one with the state a
// full run has there.
struct Start {
    std::size_t scene = 0;
    std::optional<core::ShowState> state;
    std::int64_t sample = 0;  // music time of the scene's start in a full run
};

core::DriverOptions DriverOptionsFrom(const app::Options& options, const Start& start) {
    core::DriverOptions driver;
    driver.verbose = options.verbose;
    driver.firstScene = start.scene;
    driver.resume = start.state ? &*start.state : nullptr;
    return driver;
}

// Runs the show up to the chosen scene on a quiet offline machine. Returns
// an exit status when the show cannot start there.
std::optional<int> FindStart(const app::Options& options, Start& start) {
    if (start.scene == 0 || start.state) return std::nullopt;
    const std::string name(scenes::ShowSequence()[start.scene].name);
    // A copy encoding chunks of a recording says nothing the recording says.
    const bool quiet = options.recordChunks.has_value();
    if (!quiet)
        std::fprintf(stderr, "qelth: running the show up to the %s scene...\n", name.c_str());
    app::SceneStart found = app::FindSceneStart(scenes::ShowSequence(), start.scene, "exel.s3m",
                                                options.pacing, options.seed);
    // A song that cannot be played fails the same way in the real run, which
    // then prints its line.
    if (found.status != 0) return std::nullopt;
    if (!found.state) {
        std::fprintf(stderr, "qelth: the show ended before the %s scene\n", name.c_str());
        return 1;
    }
    if (!quiet) {
        std::fprintf(stderr, "qelth: the %s scene starts at position %u, row %u\n", name.c_str(),
                     found.state->playInfo.position, found.state->playInfo.row);
    }
    start.state = std::move(found.state);
    start.sample = found.sample;
    return std::nullopt;
}

// True when --until names a moment at or before the scene the show starts at.
bool UntilBeforeStart(const app::SongMoment& until, const Start& start) {
    if (until.at) {
        const platform::PlayPosition from = start.state->playInfo;
        return until.at->position * 64L + until.at->row <= from.position * 64L + from.row;
    }
    return until.sample <= start.sample;
}

// The console lines on stderr, where stdout carries the frame hashes.
class ConsoleToStderr final : public platform::OfflineMachine::Observer {
  public:
    void OnConsoleLine(std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
};

int RunOffline(app::Options options, Start start) {
    // A recording runs on one seed, so that the copies encoding its chunks
    // run the same show.
    if (!options.record.empty() && !options.seed) options.seed = platform::TimeOfDaySeed();
    platform::OfflineMachine::Options machineOptions;
    machineOptions.pacing = options.pacing;
    machineOptions.seed = options.seed;
    // The console lines are the recording's to print, not its copies'.
    std::vector<std::string> quietConsole;
    const bool hashesOnStdout = options.frameHashes == media::StandardOutputName;
    if (options.recordChunks || hashesOnStdout) machineOptions.consoleLog = &quietConsole;
    platform::OfflineMachine machine(machineOptions);
    ConsoleToStderr console;
    if (hashesOnStdout && !options.recordChunks) machine.AddObserver(console);

    // Every output is checked before any work: a target that must not be
    // replaced (or the song the run reads) is a bad command line; a folder
    // that cannot be written fails.
    const std::string song(DriverOptionsFrom(options, start).moduleFileName);
    if (const std::optional<std::string> problem = app::CheckOutputs(options, song)) {
        std::fprintf(stderr, "qelth: %s\n", problem->c_str());
        return 2;
    }
    app::ShotTaker shots(machine, options.shots);
    std::optional<app::InterruptGuard> interrupts;
    if (options.Exporting() || !options.shots.empty() || !options.frameHashes.empty())
        interrupts.emplace();
    if (std::string error; !shots.Prepare(error)) {
        std::fprintf(stderr, "qelth: %s\n", error.c_str());
        return 1;
    }
    // --start: the outputs look from the first retrace at or after its moment.
    const bool soundRecorded = !options.record.empty() || !options.recordWav.empty();
    std::optional<run::StartGate> gate;
    if (options.start) {
        gate.emplace(*options.start, soundRecorded);
        machine.AddObserver(*gate);
    }
    auto observe = [&](platform::OfflineMachine::Observer& output) {
        if (gate) {
            gate->Add(output);
        } else {
            machine.AddObserver(output);
        }
    };
    std::unique_ptr<app::Exporter> exporter;
    if (options.Exporting()) {
        std::string error;
        // This very program encodes the chunks of a recording.
        exporter = app::Exporter::Open(options, machine, error, "/proc/self/exe");
        if (!exporter) {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
            return 1;
        }
        observe(*exporter);
    }
    std::unique_ptr<media::OutputStream> hashFile;
    std::optional<platform::FrameHashList> hashes;
    if (!options.frameHashes.empty()) {
        std::string error;
        hashFile = media::OutputStream::Open(options.frameHashes, error);
        if (!hashFile) {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
            return 1;
        }
        hashes.emplace(hashFile->Stream());
        observe(*hashes);
    }

    if (std::optional<int> status = FindStart(options, start)) return *status;
    if (options.until && start.state && UntilBeforeStart(*options.until, start)) {
        std::fprintf(stderr,
                     "qelth: --until is before the %s scene starts (position %u, row %u, %.1f s)\n",
                     std::string(scenes::ShowSequence()[start.scene].name).c_str(),
                     start.state->playInfo.position, start.state->playInfo.row,
                     static_cast<double>(start.sample) / platform::SampleRate);
        return 2;
    }
    // The clock goes on from where the full run is, so retraces, shots and
    // --until times fall where they fall in the whole show.
    machine.StartClockAt(start.sample);
    if (exporter && !gate)
        exporter->Begin(start.state ? start.state->playInfo : platform::PlayPosition{});
    // Moments of different forms (POS:ROW and seconds) compare only on the
    // way: --until or a shot already reached where the show starts.
    bool momentBeforeStart = false;
    if (gate) {
        gate->OnOpen([&](const run::StartGate::Retrace& retrace) {
            bool before = options.until &&
                          platform::MomentReached(*options.until, retrace.position, retrace.sample);
            for (const app::Shot& shot : options.shots)
                before = before ||
                         platform::MomentReached(shot.moment, retrace.position, retrace.sample);
            if (before) {
                // Ended as --until ends a show, with nothing written.
                momentBeforeStart = true;
                machine.DeliverScanCode(1);
                return false;
            }
            if (exporter) exporter->Begin(retrace.position);
            return true;
        });
    }

    // The shot taker also ends the run at an interrupt, before a list of
    // frame hashes would be saved incomplete. Behind --start's gate, so no
    // shot is taken where the show cannot start.
    if (!options.shots.empty() || !options.frameHashes.empty()) observe(shots);
    std::optional<app::UntilWatcher> until;
    if (options.until) {
        until.emplace(machine, *options.until, exporter.get());
        observe(*until);
    }

    // Unless the sound is recorded it goes nowhere, and the song's position
    // depends only on the samples rendered, not on how they are mixed. A run
    // from --start is quiet up to its moment and starts the song again at full
    // quality there (run/start_gate.hpp).
    music::midas::SetMixingQuality(soundRecorded && !gate ? music::midas::MixingQuality::Normal
                                                          : music::midas::MixingQuality::Cheapest);

    platform::MachineScope scope(machine);
    core::DriverOptions driver = DriverOptionsFrom(options, start);
    if (exporter) {
        driver.beforeScene = [&](std::size_t index) {
            exporter->SceneStarting(scenes::ShowSequence()[index].name);
            return true;
        };
    }
    int status = 0;
    try {
        try {
            status = core::RunDemo(scenes::ShowSequence(), driver);
        } catch (const app::ChunksDone&) {
            status = 0;  // a copy encoding chunks has done all it was given
        }
        if (status == 0 && exporter) {
            std::string error;
            if (!exporter->Finish(error)) {
                std::fprintf(stderr, "qelth: %s\n", error.c_str());
                return 1;
            }
        }
    } catch (const app::ExportInterrupted&) {
        exporter.reset();
        if (isatty(STDERR_FILENO) == 1) std::fputs("\r\x1b[K", stderr);  // the progress line
        std::fprintf(
            stderr, "qelth: %s\n",
            app::StoppedLine(app::InterruptSignal, static_cast<int>(shots.Saved())).c_str());
        return 130;
    }
    if (status != 0) return status;
    if (momentBeforeStart) {
        std::fprintf(stderr, "qelth: %s\n", app::StartAfterMessage("--until or a --shot").c_str());
        return 2;
    }
    if (gate && !gate->Open()) {
        std::fprintf(stderr, "qelth: the show ended before the song time of %s\n",
                     app::SongMomentText(*options.start).c_str());
        return 1;
    }
    if (std::string error; hashFile && !hashFile->Commit(error)) {
        std::fprintf(stderr, "qelth: %s\n", error.c_str());
        return 1;
    }
    for (const app::Shot& missed : shots.Missed()) {
        std::fprintf(stderr, "qelth: the show ended before the song time of %s; it was not saved\n",
                     missed.file.c_str());
    }
    return shots.Failed() || !shots.AllTaken() ? 1 : 0;
}

int RunLive(live::LiveMachine& machine, const app::Options& options, const Start& start) {
    platform::MachineScope scope(machine);
    // The clock starts where a full run has the scene, as offline.
    machine.StartClockAt(start.sample);
    const int status = machine.Run(
        [&] { return core::RunDemo(scenes::ShowSequence(), DriverOptionsFrom(options, start)); });
    if (options.stats) {
        if (const std::optional<std::string> line = machine.StatsLine()) {
            std::fprintf(stderr, "%s\n", line->c_str());
        }
    }
    return status;
}

live::LiveMachine::Options::Present PresentFrom(app::Options::Present present) {
    using Present = live::LiveMachine::Options::Present;
    switch (present) {
        case app::Options::Present::VSync:
            return Present::VSync;
        case app::Options::Present::Immediate:
            return Present::Immediate;
        case app::Options::Present::Auto:
            break;
    }
    return Present::Auto;
}

}  // namespace

int main(int argc, char** argv) {
    const app::ParseResult parsed =
        app::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "qelth: %s\nTry 'qelth --help' for the options.\n",
                     parsed.error.c_str());
        return 2;
    }
    app::Options options = parsed.options;
    if (options.help) {
        std::fputs(app::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("qelth %s\n", QELTH_VERSION);
        return 0;
    }
    if (options.listScenes) {
        std::fputs(app::SceneList(scenes::ShowSequence()).c_str(), stdout);
        return 0;
    }
    if (options.parkStates) {
        return run::WriteParkedStates(STDOUT_FILENO, scenes::ShowSequence(), "exel.s3m",
                                      options.pacing, options.seed);
    }
    Start start;
    if (!options.scene.empty()) {
        std::string error;
        const std::optional<std::size_t> index =
            app::ResolveScene(scenes::ShowSequence(), options.scene, error);
        if (!index) {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
            return 2;
        }
        start.scene = *index;
    }

    if (options.headless || !options.shots.empty() || options.until || options.Exporting() ||
        !options.frameHashes.empty()) {
        return RunOffline(options, std::move(start));
    }

    if (std::optional<int> status = FindStart(options, start)) return *status;
    live::LiveMachine::Options liveOptions;
    liveOptions.pacing = options.pacing;
    liveOptions.seed = options.seed;
    liveOptions.fullscreen = options.fullscreen;
    if (options.window) liveOptions.windowSize = {options.window->width, options.window->height};
    liveOptions.integerScaling = options.integerScaling;
    liveOptions.present = PresentFrom(options.present);
    liveOptions.audioLatencyMs = options.audioLatencyMs;
    std::string error;
    std::unique_ptr<live::LiveMachine> live = live::LiveMachine::Open(liveOptions, error);
    if (!live) {
        options.record = "show.mp4";
        const std::filesystem::path where = std::filesystem::absolute(options.record);
        std::fprintf(stderr, "qelth: no display (%s); recording the show to %s instead\n",
                     error.c_str(), where.c_str());
        return RunOffline(options, std::move(start));
    }
    return RunLive(*live, options, start);
}
