// Pausing, seeking and stepping through a show as it plays. The commands
// come from a front-end (the window's keys, a test) on any thread; the show
// runs on its own thread in Play, as one run after another on the runner:
// a seek ends the running run and starts the next at the parked state of the
// scene that holds the moment, quiet up to the first retrace at or after it
// (run/start_gate.hpp), so what follows is the full show's frames at the
// full show's retrace numbers.
//
// The control is the runs' pacer (it may hand on to another, the window's
// throttle): pausing stops virtual time there, so nothing is computed while
// paused and the frames after a resume are those the full show has. It also
// sees every retrace, quiet ones too: the scene starts it passes are parked
// for later seeks, and the pictures the outputs saw are remembered for steps
// back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pacer.hpp"
#include "run/parked_states.hpp"
#include "run/runner.hpp"

namespace qelth::run {

class ShowControl final : public platform::Pacer, public platform::OfflineMachine::Observer {
  public:
    // `base` describes the show (its pacing, seed, outputs' needs); its
    // start is where the first run starts. `parked` holds the states known
    // before the show (may be empty; more come from the runs themselves and
    // from AddParked).
    ShowControl(Description base, ParkedShow parked = {});

    // Runs the show until a run ends without a seek pending (the last scene,
    // ESC, a stop). `attach` is called with each run's runner before it
    // runs, to add the outputs. Returns that last run's outcome.
    Outcome Play(const std::function<void(Runner&)>& attach);

    // Commands, from any thread.
    void Pause();
    void Resume();
    void TogglePause();
    // Each seek says whether it asked for one (a seek the show cannot make,
    // such as to a scene not parked yet, asks for nothing).
    // To the first retrace at or after `at` (clamped to the show's end once
    // that is known); a paused show stays paused there.
    bool SeekTo(platform::SongMoment at);
    // By `samples` of music time from the retrace shown (clamped to the show).
    bool SeekBy(std::int64_t samples);
    // The start of the next scene; the start of the scene shown, or of the
    // one before when the scene shown began at most `lead` samples ago.
    bool NextScene();
    bool PreviousScene(std::int64_t lead = 2 * platform::SampleRate);
    // While paused: on to the next retrace whose picture as shown (RGB
    // through the DAC) differs from the one shown (true when the show moves
    // on), or back to the previous such retrace (true when it seeks there).
    bool StepForward();
    bool StepBack();

    // The states a copy made (app/parking_child.hpp), as they arrive.
    void AddParked(const ParkedShow& parked);
    // A pacer the control hands on to when it lets time move.
    void HandOnTo(platform::Pacer* inner) { inner_ = inner; }
    // A front-end that gives the show its thread only in turns (the page,
    // single-threaded) cannot wait on a condition variable: while paused the
    // control calls `wait` again and again instead, which gives the front-end
    // its turn and takes the commands that came in meanwhile.
    void WaitWhilePausedWith(std::function<void()> wait) { waitWhilePaused_ = std::move(wait); }

    bool Paused() const;
    // Paused with nothing under way: no seek, no step still going.
    bool Settled() const;
    std::size_t Seeks() const;
    // The scene starts and the show's end known so far.
    ParkedShow Parked() const;
    // The same without the states: each scene start's scene index and music
    // time, and the show's end (0 while unknown).
    struct Landmarks {
        std::vector<std::pair<std::size_t, std::int64_t>> sceneStarts;
        std::int64_t end = 0;
    };
    Landmarks KnownLandmarks() const;
    // The retrace the outputs saw last and its music time (0 before any).
    std::int64_t ShownRetrace() const;
    std::int64_t ShownSample() const;

    // platform::Pacer
    void ClockStartsAt(std::int64_t sample) override;
    void BeforeTimeMoves(platform::OfflineMachine& machine) override;
    void KeyboardRoutineInstalled(platform::OfflineMachine& machine) override;
    // platform::OfflineMachine::Observer
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;

  private:
    void RequestSeek(platform::SongMoment at, bool pauseThere);
    Start StartFor(const platform::SongMoment& at) const;
    platform::SongMoment Clamped(std::int64_t sample) const;
    std::int64_t SceneStartOf(std::int64_t sample, int offset) const;

    Description base_;
    platform::Pacer* inner_ = nullptr;
    std::function<void()> waitWhilePaused_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ParkedShow parked_;
    bool paused_ = false;
    bool stepForward_ = false;
    std::optional<platform::SongMoment> seek_;
    bool pauseAfterSeek_ = false;
    std::size_t seeks_ = 0;
    std::int64_t shownRetrace_ = 0;
    std::int64_t shownSample_ = 0;

    // Show thread only.
    Runner* running_ = nullptr;
    std::int64_t firstShown_ = 0;  // the running run's first retrace the outputs see
    std::uint64_t shownPicture_ = 0;
    // The picture (a hash of its RGB) at each retrace the outputs saw.
    std::map<std::int64_t, std::uint64_t> pictures_;
};

// A hash of the picture as shown: the frame's RGB through the DAC.
std::uint64_t ShownPictureHash(const platform::OfflineMachine::Retrace& retrace);

}  // namespace qelth::run
