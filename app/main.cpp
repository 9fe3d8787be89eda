// qelth: plays the show in a window with sound, or on the offline machine,
// where it can also be recorded.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/export/chunk_worker.hpp"
#include "app/export/record.hpp"
#include "app/option_table.hpp"
#include "app/options.hpp"
#include "app/outputs.hpp"
#include "app/parking_child.hpp"
#include "app/scene_jump.hpp"
#include "app/shots.hpp"
#include "app/song_file.hpp"
#include "app/stop_message.hpp"
#include "app/write_watch.hpp"
#include "live/failure_box.hpp"
#include "live/live_machine.hpp"
#include "media/output_target.hpp"
#include "platform/frame_hash.hpp"
#include "platform/offline_machine.hpp"
#include "run/interrupts.hpp"
#include "run/parked_states.hpp"
#include "run/runner.hpp"
#include "run/show_control.hpp"
#include "scenes/show.hpp"

namespace {

using namespace qelth;

// The reader of standard output went away: once everything is cleaned up,
// the program ends as a closed pipe ends it (app/write_watch.hpp).
bool readerClosedPipe = false;

// The run the options describe, from `start`.
run::Description DescriptionFrom(const app::Options& options, run::Start start) {
    run::Description description;
    description.pacing = options.pacing;
    description.seed = options.seed;
    description.moduleFile = options.song;
    description.start = std::move(start);
    description.verbose = options.verbose;
    // A copy encoding chunks of a recording says nothing the recording says.
    description.quiet = options.recordChunks.has_value();
    description.collectConsole = options.recordChunks.has_value();
    return description;
}

// The console lines on stderr, where stdout carries the frame hashes.
class ConsoleToStderr final : public platform::OfflineMachine::Observer {
  public:
    void OnConsoleLine(std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
};

// The show on the offline machine, with the files and checks the options ask
// for.
int RunOffline(app::Options options, run::Start start) {
    // A recording runs on one seed, so that the copies encoding its chunks
    // run the same show.
    if (!options.record.empty() && !options.seed) options.seed = platform::TimeOfDaySeed();
    // The export: the recording's own run, or a copy encoding its chunks.
    std::unique_ptr<app::Recording> recording;
    std::unique_ptr<app::ChunkWorker> worker;
    run::Description description = DescriptionFrom(options, std::move(start));
    description.until = options.until;
    // Unless the sound is recorded it goes nowhere.
    description.soundHeard = !options.record.empty() || !options.recordWav.empty();
    description.interruptible =
        options.Exporting() || !options.shots.empty() || !options.frameHashes.empty();
    // The console lines are the recording's to print, not its copies'; with
    // the frame hashes on stdout they go to stderr.
    const bool hashesOnStdout = options.frameHashes == media::StandardOutputName;
    if (hashesOnStdout) description.collectConsole = true;
    description.beforeScene = [&recording](std::size_t index) {
        if (recording) recording->SceneStarting(scenes::ShowSequence()[index].name);
        return true;
    };
    // Every output is checked before any work: a target that must not be
    // replaced (or the song the run reads) is a bad command line; a folder
    // that cannot be written fails.
    if (const std::optional<std::string> problem =
            app::CheckOutputs(options, description.moduleFile)) {
        std::fprintf(stderr, "qelth: %s\n", problem->c_str());
        return 2;
    }
    run::Runner runner(std::move(description));
    platform::OfflineMachine& machine = runner.Machine();
    ConsoleToStderr console;
    if (hashesOnStdout && !options.recordChunks) runner.Observe(console);

    app::ShotTaker shots(machine, options.shots);
    if (std::string error; !shots.Prepare(error)) {
        std::fprintf(stderr, "qelth: %s\n", error.c_str());
        return 1;
    }
    if (options.recordChunks) {
        std::string error;
        worker = app::ChunkWorker::Open(options, machine, error);
        if (!worker) {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
            return 1;
        }
        runner.Observe(*worker);
    } else if (options.Exporting()) {
        std::string error;
        // This very program encodes the chunks of a recording.
        recording = app::Recording::Open(options, machine, error, "/proc/self/exe");
        if (!recording) {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
            return 1;
        }
        runner.Observe(*recording);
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
        runner.Observe(*hashes);
    }
    // After the outputs it watches, so that it sees a write that failed at
    // this retrace.
    app::WriteWatch writes(machine, hashFile.get());
    runner.Observe(writes);

    if (std::optional<int> status = runner.Prepare()) return *status;
    const run::Start& from = runner.StartPoint();
    // Moments of different forms (POS:ROW and seconds) compare only on the
    // way: --until or a shot already reached where --start's moment is.
    bool momentBeforeStart = false;
    if (run::StartGate* gate = runner.Gate()) {
        gate->OnOpen([&](const run::StartGate::Retrace& retrace) {
            bool before = options.until &&
                          platform::MomentReached(*options.until, retrace.position, retrace.sample);
            for (const app::Shot& shot : options.shots)
                before = before ||
                         platform::MomentReached(shot.moment, retrace.position, retrace.sample);
            if (before) {
                momentBeforeStart = true;
                runner.RequestStop(platform::StopKind::Abandon);
                return false;
            }
            if (recording) recording->Begin(retrace.position);
            if (worker) worker->Begin();
            return true;
        });
    } else {
        if (recording)
            recording->Begin(from.state ? from.state->playInfo : platform::PlayPosition{});
        if (worker) worker->Begin();
    }
    if (!options.shots.empty()) runner.Observe(shots);

    const run::Outcome outcome = runner.Run();
    try {
        if (worker && !worker->OrdersProblem().empty()) {
            std::fprintf(stderr, "qelth: %s\n", worker->OrdersProblem().c_str());
            return 2;
        }
        if (momentBeforeStart) {
            std::fprintf(stderr, "qelth: %s\n",
                         app::StartAfterMessage("--until or a --shot").c_str());
            return 2;
        }
        // An output that could take no more ended the show early: nothing
        // else is completed either.
        if (const std::string failure = writes.Failure(); !failure.empty()) {
            if (app::EndsAsAClosedPipe(writes.Cause())) {
                readerClosedPipe = true;
                return 1;
            }
            std::fprintf(stderr, "qelth: %s\n", failure.c_str());
            return 1;
        }
        if (outcome.Interrupted()) throw app::ExportInterrupted{};
        if (outcome.status != 0) return outcome.status;
        // A moment the show ended before: nothing is written, as for a
        // --start the show never reached. An --until is missed only when the
        // show ended on its own (the last shot or a copy's last chunk ends it
        // earlier on purpose).
        if (runner.Gate() && !runner.Gate()->Open()) {
            std::fprintf(stderr, "qelth: %s\n",
                         run::MissedMomentMessage(app::SongMomentText(*options.start)).c_str());
            return 1;
        }
        if (!outcome.stopped && !runner.UntilReached()) {
            std::fprintf(stderr, "qelth: %s\n",
                         run::MissedMomentMessage(app::SongMomentText(*options.until)).c_str());
            return 1;
        }
        std::string error;
        if ((recording && !recording->Finish(error)) || (worker && !worker->Finish(error))) {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
            return 1;
        }
    } catch (const app::ExportInterrupted&) {
        recording.reset();
        worker.reset();
        if (isatty(STDERR_FILENO) == 1) std::fputs("\r\x1b[K", stderr);  // the progress line
        std::fprintf(
            stderr, "qelth: %s\n",
            app::StoppedLine(run::InterruptSignal(), static_cast<int>(shots.Saved())).c_str());
        return 130;
    }
    if (std::string error; hashFile && !hashFile->Commit(error)) {
        std::fprintf(stderr, "qelth: %s\n", error.c_str());
        return 1;
    }
    for (const app::Shot& missed : shots.Missed()) {
        std::fprintf(
            stderr, "qelth: %s\n",
            run::MissedShotMessage(app::SongMomentText(missed.moment), missed.file).c_str());
    }
    return shots.Failed() || !shots.AllTaken() ? 1 : 0;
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

// The scene starts a copy of the program parks for the window's seeks, handed
// to the show's control as they arrive.
class ParkingFeed {
  public:
    ParkingFeed(const app::Options& options, run::ShowControl& control) : control_(control) {
        app::Options show = options;
        show.scene.clear();
        show.start.reset();
        show.until.reset();
        std::string error;
        child_ = app::ParkingChild::Start("/proc/self/exe", app::ShowArguments(show), error);
        if (!child_) {
            platform::WriteLineToStderr("qelth: seeking ahead waits for the show: " + error);
            return;
        }
        thread_ = std::thread([this] { Feed(); });
    }
    ~ParkingFeed() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ParkingFeed(const ParkingFeed&) = delete;
    ParkingFeed& operator=(const ParkingFeed&) = delete;

  private:
    void Feed() {
        std::size_t handed = 0;
        while (!stop_) {
            std::string error;
            if (!child_->Poll(error)) return;  // the scenes reached so far still serve
            if (child_->Show().scenes.size() != handed || child_->Complete()) {
                control_.AddParked(child_->Show());
                handed = child_->Show().scenes.size();
                if (child_->Complete()) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    run::ShowControl& control_;
    std::unique_ptr<app::ParkingChild> child_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The show in a window with sound, or, without a display, recorded.
int RunLive(app::Options options, run::Start start) {
    // Every run of a show that seeks is the same show: one seed for all.
    if (!options.seed) options.seed = platform::TimeOfDaySeed();
    run::Description description = DescriptionFrom(options, std::move(start));
    description.soundHeard = true;
    run::Runner runner(std::move(description));
    if (std::optional<int> status = runner.Prepare()) return *status;
    live::LiveMachine::Options liveOptions;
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
        return RunOffline(options, runner.StartPoint());
    }
    // The window plays the show through its control, which pauses, seeks
    // and steps it at the window's keys (run/show_control.hpp); a --start
    // is quiet up to its moment.
    run::ShowControl control(runner.Describe());
    live->Control(control);
    std::optional<ParkingFeed> parking;
    parking.emplace(options, control);
    const int status = live->Run([&] {
        return control
            .Play([&](run::Runner& run) {
                live->Bind(run.Machine());
                run.Observe(live->Observer());
                control.HandOnTo(&live->Pacer());
            })
            .status;
    });
    parking.reset();
    int result = status;
    if (status == 0 && options.start && control.ShownRetrace() == 0) {
        platform::WriteLineToStderr("qelth: " +
                                    run::MissedMomentMessage(app::SongMomentText(*options.start)));
        result = 1;
    }
    if (options.stats) {
        if (const std::optional<std::string> line = live->StatsLine()) {
            std::fprintf(stderr, "%s\n", line->c_str());
        }
    }
    live.reset();
    // Started from a menu nobody reads the console: the failure's line
    // (the last message line, the console's or the program's own on stderr)
    // also goes to a message box.
    if (result != 0 && isatty(STDOUT_FILENO) != 1) {
        if (const std::string line = platform::LastMessageLine(); !line.empty())
            live::ShowFailureBox(line);
    }
    return result;
}

// Standard input stays open during the run, on /dev/null where it was
// closed, so that no file the program opens takes its place. False when it
// was closed.
bool KeepStandardInputOpen() {
    if (fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) return true;
    const int opened = open("/dev/null", O_RDONLY);
    if (opened > STDIN_FILENO) {
        dup2(opened, STDIN_FILENO);
        close(opened);
    }
    return false;
}

int Main(int argc, char** argv) {
    const bool standardInputOpen = KeepStandardInputOpen();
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
    options.song = app::SongToPlay(options.song);
    if (options.parkStates) {
        return run::WriteParkedStates(STDOUT_FILENO, scenes::ShowSequence(), options.song,
                                      options.pacing, options.seed);
    }
    run::Start start;
    start.at = options.start;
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
    // A copy encoding chunks takes its orders on stdin: without one it can
    // only fail.
    if (!standardInputOpen && options.recordChunks) {
        std::fputs(
            "qelth: --record-chunks: standard input is closed; the recording gives its "
            "orders there\n",
            stderr);
        return 2;
    }

    if (options.headless || !options.shots.empty() || options.until || options.Exporting() ||
        !options.frameHashes.empty()) {
        return RunOffline(options, std::move(start));
    }
    return RunLive(options, std::move(start));
}

}  // namespace

// Nothing thrown leaves the program unanswered: the runs end through their
// own paths (run/runner.hpp), and anything else still gets its line and
// status 1 after the stack has unwound (temporary files removed, the
// machine put back).
int main(int argc, char** argv) {
    try {
        app::NoteCallersPipeSignal();
        const int status = Main(argc, argv);
        if (readerClosedPipe) app::EndAsAClosedPipe();
        return status;
    } catch (const std::bad_alloc&) {
        std::fputs("qelth: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qelth: %s\n", error.what());
    } catch (...) {
        std::fputs("qelth: stopped by an unexpected failure\n", stderr);
    }
    return 1;
}
