#include "run/runner.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "music/midas.hpp"
#include "run/interrupts.hpp"
#include "run/jump.hpp"
#include "run/moment_watcher.hpp"
#include "scenes/kept_state.hpp"
#include "scenes/show.hpp"

namespace qelth::run {
namespace {

platform::OfflineMachine::Options MachineOptions(const Description& description,
                                                 std::vector<std::string>& console) {
    platform::OfflineMachine::Options options;
    options.pacing = description.pacing;
    options.seed = description.seed;
    if (description.collectConsole) options.consoleLog = &console;
    return options;
}

// A signal abandons the run at the retrace after it (the machine then does
// nothing more for the observers after this one).
class InterruptWatch final : public platform::OfflineMachine::Observer {
  public:
    explicit InterruptWatch(platform::OfflineMachine& machine) : machine_(machine) {}
    void OnRetrace(const platform::OfflineMachine::Retrace& /*retrace*/) override {
        if (Interrupted()) machine_.RequestStop(platform::StopKind::Abandon);
    }

  private:
    platform::OfflineMachine& machine_;
};

// True when `until` is at or before the start of a run that starts later.
bool UntilBeforeStart(const platform::SongMoment& until, const Start& start) {
    if (until.at) {
        const platform::PlayPosition from = start.state->playInfo;
        return until.at->position * 64L + until.at->row <= from.position * 64L + from.row;
    }
    return until.sample <= start.sample;
}

class QualityScope {
  public:
    explicit QualityScope(music::midas::MixingQuality quality)
        : previous_(music::midas::SetMixingQuality(quality)) {}
    ~QualityScope() { music::midas::SetMixingQuality(previous_); }
    QualityScope(const QualityScope&) = delete;
    QualityScope& operator=(const QualityScope&) = delete;

  private:
    music::midas::MixingQuality previous_;
};

}  // namespace

// What the runner itself watches: signals and the --until moment.
struct Runner::Watches {
    std::optional<InterruptGuard> guard;
    std::optional<InterruptWatch> interrupts;
    std::optional<StartGate> gate;
    std::optional<MomentWatcher> until;
};

Runner::Runner(Description description)
    : description_(std::move(description)),
      machine_(MachineOptions(description_, console_)),
      watches_(std::make_unique<Watches>()) {
    if (description_.scenes.empty()) description_.scenes = scenes::ShowSequence();
    if (description_.interruptible) {
        // Before any output starts its work (an encoder), so that a signal
        // from then on is the run's to handle.
        watches_->guard.emplace();
        watches_->interrupts.emplace(machine_);
        machine_.AddObserver(*watches_->interrupts);
    }
    if (description_.start.at) {
        watches_->gate.emplace(*description_.start.at, description_.soundHeard);
        machine_.AddObserver(*watches_->gate);
    }
    if (description_.until) {
        watches_->until.emplace(machine_, std::vector{*description_.until});
        Observe(*watches_->until);
    }
}

void Runner::Observe(platform::OfflineMachine::Observer& observer) {
    if (watches_->gate) {
        watches_->gate->Add(observer);
    } else {
        machine_.AddObserver(observer);
    }
}

StartGate* Runner::Gate() {
    return watches_->gate ? &*watches_->gate : nullptr;
}

Runner::~Runner() = default;

std::optional<int> Runner::Prepare() {
    if (isPrepared_) return prepared_;
    isPrepared_ = true;
    Start& start = description_.start;
    const std::string name = start.scene < description_.scenes.size()
                                 ? std::string(description_.scenes[start.scene].name)
                                 : std::string();
    if (start.scene > 0 && !start.state) {
        if (!description_.quiet)
            std::fprintf(stderr, "qelth: running the show up to the %s scene...\n", name.c_str());
        SceneStart found = FindSceneStart(description_.scenes, start.scene, description_.moduleFile,
                                          description_.pacing, description_.seed);
        // A song that cannot be played fails the same way in the real run,
        // which then prints its line.
        if (found.status != 0) return prepared_;
        if (!found.state) {
            platform::WriteLineToStderr("qelth: the show ended before the " + name + " scene");
            return prepared_ = 1;
        }
        if (!description_.quiet) {
            std::fprintf(stderr, "qelth: the %s scene starts at position %u, row %u\n",
                         name.c_str(), found.state->playInfo.position, found.state->playInfo.row);
        }
        start.state = std::move(found.state);
        start.sample = found.sample;
        start.copyPacing = found.copyPacing;
    }
    if (description_.until && start.state && UntilBeforeStart(*description_.until, start)) {
        std::fprintf(stderr,
                     "qelth: --until is before the %s scene starts (position %u, row %u, %.1f s)\n",
                     name.c_str(), start.state->playInfo.position, start.state->playInfo.row,
                     static_cast<double>(start.sample) / platform::SampleRate);
        return prepared_ = 2;
    }
    // The clock goes on from where the full run is, so retraces, shots and
    // --until times fall where they fall in the whole show.
    machine_.StartClockAt(start.sample);
    if (platform::Pacer* pacer = machine_.GetPacer()) pacer->ClockStartsAt(machine_.Now());
    return prepared_;
}

void Runner::PaceWith(platform::Pacer* pacer) {
    machine_.SetPacer(pacer);
    if (pacer != nullptr && isPrepared_ && !prepared_) pacer->ClockStartsAt(machine_.Now());
}

Outcome Runner::Run() {
    Outcome outcome;
    if (const std::optional<int> status = Prepare()) {
        outcome.status = *status;
        return outcome;
    }
    // Asked to stop before it began (a copy given no chunk): nothing to run.
    if ((outcome.stopped = machine_.StopRequested())) return outcome;

    // A run that starts at a song time is quiet up to it, and its gate
    // starts the song again at full quality there.
    const QualityScope quality(description_.soundHeard && !watches_->gate
                                   ? music::midas::MixingQuality::Normal
                                   : music::midas::MixingQuality::Cheapest);
    const Start& start = description_.start;
    core::DriverOptions driver;
    driver.moduleFileName = description_.moduleFile;
    driver.verbose = description_.verbose;
    driver.firstScene = start.scene;
    driver.resume = start.state ? &*start.state : nullptr;
    driver.beforeScene = description_.beforeScene;
    if (start.copyPacing) {
        // Putting a parked picture back was a copy into VideoMemory; the
        // full run made its last copy earlier, and the scene's first copy
        // waits from that one.
        driver.beforeScene = [this, first = true](std::size_t index) mutable {
            if (std::exchange(first, false))
                machine_.RestoreLastCopy(*description_.start.copyPacing);
            return description_.beforeScene ? description_.beforeScene(index) : true;
        };
    }
    scenes::ResetKeptState();
    {
        const platform::MachineScope scope(machine_);
        outcome.status = core::RunDemo(description_.scenes, driver);
    }
    outcome.stopped = machine_.StopRequested();
    return outcome;
}

bool Runner::UntilReached() const {
    return !watches_->until || watches_->until->AllReached();
}

std::string MissedMomentMessage(std::string_view at) {
    return "the show ended before the song time of " + std::string(at);
}

std::string MissedShotMessage(std::string_view at, std::string_view file) {
    return MissedMomentMessage(at) + "; " + (file.empty() ? std::string("it") : std::string(file)) +
           " was not saved";
}

Description QuietDescription(std::span<const core::Scene> scenes, std::string_view moduleFile,
                             const platform::Pacing& pacing, std::optional<std::uint32_t> seed) {
    Description description;
    description.moduleFile = std::string(moduleFile);
    description.scenes = scenes;
    description.pacing = pacing;
    description.seed = seed;
    description.quiet = true;
    description.collectConsole = true;
    return description;
}

}  // namespace qelth::run
