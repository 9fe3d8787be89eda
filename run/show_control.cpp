#include "run/show_control.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/frame_hash.hpp"
#include "platform/frame_rgb.hpp"
#include "platform/retrace_clock.hpp"

namespace qelth::run {
namespace {

platform::SongMoment AtSample(std::int64_t sample) {
    platform::SongMoment at;
    at.sample = std::max<std::int64_t>(sample, 0);
    at.seconds = static_cast<double>(at.sample) / platform::SampleRate;
    return at;
}

// True while the outputs see the run: always, or from its gate on.
bool Shown(Runner* runner) {
    if (runner == nullptr) return false;
    const StartGate* gate = runner->Gate();
    return gate == nullptr || gate->Open();
}

}  // namespace

std::uint64_t ShownPictureHash(const platform::OfflineMachine::Retrace& retrace) {
    const std::vector<std::uint8_t> rgb = platform::FrameToRgb(retrace.video, retrace.dac);
    return platform::HashBytes(rgb);
}

ShowControl::ShowControl(Description base, ParkedShow parked)
    : base_(std::move(base)), parked_(std::move(parked)) {}

Outcome ShowControl::Play(const std::function<void(Runner&)>& attach) {
    Start start = base_.start;
    for (bool first = true;; first = false) {
        Description description = base_;
        description.start = start;
        // The console has had the show's opening line; the lines of a run
        // after a seek are printed once it has ended (its credits).
        if (!first) {
            description.collectConsole = true;
            description.quiet = true;
        }
        Runner* runner = nullptr;
        description.beforeScene = [this, &runner, next = base_.beforeScene](std::size_t index) {
            // Every run is the full show from where it started: the scene
            // starts it passes are those of the full show.
            ParkedState state = ParkHere(index, runner->Machine());
            {
                const std::lock_guard lock(mutex_);
                auto& known = parked_.scenes;
                const auto at = std::find_if(known.begin(), known.end(), [&](const ParkedState& s) {
                    return s.scene >= index;
                });
                if (at == known.end() || at->scene != index) known.insert(at, std::move(state));
            }
            return next ? next(index) : true;
        };
        Runner run(std::move(description));
        runner = &run;
        run.PaceWith(this);
        run.Machine().AddObserver(*this);
        attach(run);
        {
            const std::lock_guard lock(mutex_);
            running_ = &run;
            firstShown_ = 0;
        }
        Outcome outcome = run.Run();
        // A run that ended before its moment showed nothing: the real-time
        // side still gets a clock (with nothing to play), so that it can end.
        if (firstShown_ == 0 && inner_ != nullptr && run.Gate() != nullptr)
            inner_->ClockStartsAt(run.Machine().Now());
        std::optional<platform::SongMoment> target;
        {
            const std::lock_guard lock(mutex_);
            running_ = nullptr;
            target = std::exchange(seek_, std::nullopt);
            if (target) ++seeks_;
        }
        if (!target) {
            if (!first && !base_.collectConsole) {
                const std::vector<std::string>& lines = run.Console();
                // The first is StartUp's, which the first run has printed.
                for (std::size_t i = 1; i < lines.size(); ++i)
                    platform::WriteLineToStdout(lines[i]);
            }
            return outcome;
        }
        start = StartFor(*target);
    }
}

Start ShowControl::StartFor(const platform::SongMoment& at) const {
    const std::lock_guard lock(mutex_);
    if (const ParkedState* holder = parked_.HolderOf(at)) return StartFrom(*holder, at);
    Start start;
    start.at = at;
    return start;
}

void ShowControl::Pause() {
    const std::lock_guard lock(mutex_);
    paused_ = true;
    changed_.notify_all();
}

void ShowControl::Resume() {
    const std::lock_guard lock(mutex_);
    paused_ = false;
    stepForward_ = false;
    changed_.notify_all();
}

void ShowControl::TogglePause() {
    const std::lock_guard lock(mutex_);
    paused_ = !paused_;
    stepForward_ = false;
    changed_.notify_all();
}

void ShowControl::RequestSeek(platform::SongMoment at, bool pauseThere) {
    seek_ = at;
    pauseAfterSeek_ = pauseThere;
    stepForward_ = false;
    changed_.notify_all();
}

platform::SongMoment ShowControl::Clamped(std::int64_t sample) const {
    if (parked_.end) sample = std::min(sample, parked_.end->sample);
    return AtSample(sample);
}

bool ShowControl::SeekTo(platform::SongMoment at) {
    const std::lock_guard lock(mutex_);
    if (!at.at && parked_.end && at.sample > parked_.end->sample) at = Clamped(at.sample);
    RequestSeek(at, paused_);
    return true;
}

bool ShowControl::SeekBy(std::int64_t samples) {
    const std::lock_guard lock(mutex_);
    RequestSeek(Clamped(shownSample_ + samples), paused_);
    return true;
}

std::int64_t ShowControl::SceneStartOf(std::int64_t sample, int offset) const {
    // The scene shown: the last parked start at or before the sample.
    std::ptrdiff_t shown = -1;
    for (std::size_t i = 0; i < parked_.scenes.size(); ++i) {
        if (parked_.scenes[i].sample <= sample) shown = static_cast<std::ptrdiff_t>(i);
    }
    const std::ptrdiff_t wanted = shown + offset;
    if (wanted < 0) return 0;
    if (wanted >= static_cast<std::ptrdiff_t>(parked_.scenes.size())) return -1;
    return parked_.scenes[static_cast<std::size_t>(wanted)].sample;
}

bool ShowControl::NextScene() {
    const std::lock_guard lock(mutex_);
    const std::int64_t next = SceneStartOf(shownSample_, 1);
    // A scene not parked yet (the copy has not got there): nothing to do.
    if (next <= shownSample_) return false;
    RequestSeek(AtSample(next), paused_);
    return true;
}

bool ShowControl::PreviousScene(std::int64_t lead) {
    const std::lock_guard lock(mutex_);
    const std::int64_t current = SceneStartOf(shownSample_, 0);
    const bool wellInto = shownSample_ - current > lead;
    RequestSeek(AtSample(wellInto ? current : SceneStartOf(shownSample_, -1)), paused_);
    return true;
}

bool ShowControl::StepForward() {
    const std::lock_guard lock(mutex_);
    if (!paused_) return false;
    stepForward_ = true;
    paused_ = false;
    changed_.notify_all();
    return true;
}

bool ShowControl::StepBack() {
    const std::lock_guard lock(mutex_);
    if (!paused_ || pictures_.empty()) return false;
    auto at = pictures_.find(shownRetrace_);
    if (at == pictures_.end()) return false;
    const std::uint64_t shown = at->second;
    std::int64_t expected = shownRetrace_;
    // Back through the retraces seen one after another up to the one shown.
    while (at != pictures_.begin()) {
        --at;
        if (at->first != --expected) break;
        if (at->second != shown) {
            RequestSeek(AtSample(platform::RetraceSample(at->first)), true);
            return true;
        }
    }
    // None of those looks different: the retrace before them, where the
    // picture is looked at again.
    if (expected <= 1) return false;
    RequestSeek(AtSample(platform::RetraceSample(expected - 1)), true);
    return true;
}

void ShowControl::AddParked(const ParkedShow& parked) {
    const std::lock_guard lock(mutex_);
    for (const ParkedState& state : parked.scenes) {
        auto& known = parked_.scenes;
        const auto at = std::find_if(known.begin(), known.end(),
                                     [&](const ParkedState& s) { return s.scene >= state.scene; });
        if (at == known.end() || at->scene != state.scene) known.insert(at, state);
    }
    if (parked.end) parked_.end = parked.end;
}

bool ShowControl::Paused() const {
    const std::lock_guard lock(mutex_);
    return paused_;
}

bool ShowControl::Settled() const {
    const std::lock_guard lock(mutex_);
    return paused_ && !seek_ && !stepForward_ && !pauseAfterSeek_;
}

std::size_t ShowControl::Seeks() const {
    const std::lock_guard lock(mutex_);
    return seeks_;
}

ParkedShow ShowControl::Parked() const {
    const std::lock_guard lock(mutex_);
    return parked_;
}

ShowControl::Landmarks ShowControl::KnownLandmarks() const {
    const std::lock_guard lock(mutex_);
    Landmarks landmarks;
    for (const ParkedState& state : parked_.scenes)
        landmarks.sceneStarts.emplace_back(state.scene, state.sample);
    if (parked_.end) landmarks.end = parked_.end->sample;
    return landmarks;
}

std::int64_t ShowControl::ShownRetrace() const {
    const std::lock_guard lock(mutex_);
    return shownRetrace_;
}

std::int64_t ShowControl::ShownSample() const {
    const std::lock_guard lock(mutex_);
    return shownSample_;
}

void ShowControl::ClockStartsAt(std::int64_t sample) {
    // A run quiet up to a moment starts the real-time clock there (OnRetrace).
    if (inner_ != nullptr && (running_ == nullptr || running_->Gate() == nullptr))
        inner_->ClockStartsAt(sample);
}

void ShowControl::KeyboardRoutineInstalled(platform::OfflineMachine& machine) {
    if (inner_ != nullptr) inner_->KeyboardRoutineInstalled(machine);
}

void ShowControl::BeforeTimeMoves(platform::OfflineMachine& machine) {
    bool shown = false;
    {
        std::unique_lock lock(mutex_);
        while (true) {
            if (seek_ && running_ != nullptr) {
                // The machine ends the run as this call returns; the next
                // run starts at the moment (Play).
                running_->RequestStop(platform::StopKind::Abandon);
                return;
            }
            shown = Shown(running_);
            // The quiet part of a run (up to a seek's moment) is not paused.
            if (!paused_ || !shown) break;
            if (waitWhilePaused_) {
                lock.unlock();
                waitWhilePaused_();
                lock.lock();
            } else {
                changed_.wait(lock);
            }
        }
    }
    // Only what the outputs see is paced in real time.
    if (inner_ != nullptr && shown) inner_->BeforeTimeMoves(machine);
}

void ShowControl::OnRetrace(const platform::OfflineMachine::Retrace& retrace) {
    if (!Shown(running_)) return;
    const std::uint64_t picture = ShownPictureHash(retrace);
    const std::lock_guard lock(mutex_);
    pictures_[retrace.index] = picture;
    shownRetrace_ = retrace.index;
    shownSample_ = retrace.sample;
    if (firstShown_ == 0) {
        firstShown_ = retrace.index;
        if (inner_ != nullptr && running_->Gate() != nullptr) inner_->ClockStartsAt(retrace.sample);
        if (std::exchange(pauseAfterSeek_, false)) paused_ = true;
    }
    if (stepForward_ && picture != shownPicture_) {
        stepForward_ = false;
        paused_ = true;
    }
    if (!stepForward_) shownPicture_ = picture;
}

}  // namespace qelth::run
