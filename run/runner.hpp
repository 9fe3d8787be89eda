// The one way to run the show: every front-end (the window, --headless,
// --shot, --frames, --frame-hashes, --until, the recording and its copies,
// the scene jump, the web page) describes its run and hands it to a Runner,
// which runs it on the one offline machine.
//
// A run starts at the first scene, or at a later one with the state a full
// run has there (parked: given, or found by a quiet run of the show up to it,
// run/jump.hpp), with the clock where the full run has that scene. It ends
// after the last scene, at ESC, at a music failure, or when an output asks it
// to stop (RequestStop): the machine honours that at its next call that would
// let time pass, the running scene unwinds to the driver, and the driver ends
// the show with ShutDown (core/driver.hpp). The outcome says which.
//
// Outputs are observers of the machine (platform::OfflineMachine::Observer);
// a front-end that plays in real time adds a pacer (platform/pacer.hpp).
//
// A runner runs once (its machine honours one stop). Starting again from a
// parked state is a new runner with that Start; a start at any song time is
// such a start followed by a quiet run (no sound heard, so the cheapest
// mixing) up to the first retrace at or after that time, whose outputs then
// begin to observe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver.hpp"
#include "platform/offline_machine.hpp"
#include "platform/song_time.hpp"
#include "run/start_gate.hpp"

namespace qelth::run {

// Where a run starts. A later start with its state (a parked state) starts
// there at once; a later start without one is reached first by a quiet run
// of the show up to that scene.
struct Start {
    std::size_t scene = 0;                 // index in the scene table
    std::optional<core::ShowState> state;  // what the full run has there
    std::int64_t sample = 0;               // the full run's music time there
    // With a parked state: where the pacing of copies stood there.
    std::optional<platform::OfflineMachine::CopyPacing> copyPacing;
    // A run that starts at a song time (--start, a seek): from the scene
    // start above (or the show's start) the show runs quietly, with the
    // cheapest mixing, to its first retrace at or after this moment, and the
    // outputs see it from there (run/start_gate.hpp).
    std::optional<platform::SongMoment> at;
};

struct Description {
    std::string moduleFile = "exel.s3m";
    std::span<const core::Scene> scenes;  // empty: the show's own (scenes/show.hpp)
    platform::Pacing pacing{};
    std::optional<std::uint32_t> seed;
    Start start;
    // The run ends at the first retrace at or after this moment (--until).
    std::optional<platform::SongMoment> until;
    // The sound is heard or written: the normal mixing. Otherwise it goes
    // nowhere and the cheapest mixing gives the same song positions.
    bool soundHeard = false;
    // The way to a later start says nothing (a copy encoding chunks).
    bool quiet = false;
    // Console lines are collected (Console()) rather than printed on stdout.
    bool collectConsole = false;
    // One line on stderr as each scene starts and returns.
    bool verbose = false;
    // SIGINT, SIGTERM and SIGHUP abandon the run (see run/interrupts.hpp).
    bool interruptible = false;
    // Called before each scene with its index; false ends the show there.
    std::function<bool(std::size_t)> beforeScene;
};

// A run nobody hears and whose console lines are kept, not printed: the
// quiet runs that find or park the state at scene starts. Nobody hears it,
// and the song's position depends only on the samples rendered, so the
// cheapest mixing reaches the same state.
Description QuietDescription(std::span<const core::Scene> scenes, std::string_view moduleFile,
                             const platform::Pacing& pacing, std::optional<std::uint32_t> seed);

struct Outcome {
    // The show's exit status: 0, or 1 after a music failure (its line is
    // written), or the status the start could not be reached with.
    int status = 0;
    // Set when the run was asked to stop (how), whether or not it had begun.
    std::optional<platform::StopKind> stopped;
    bool Interrupted() const { return stopped == platform::StopKind::Abandon; }
};

class Runner {
  public:
    explicit Runner(Description description);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // The run's machine, for its outputs (observers) and pacer.
    platform::OfflineMachine& Machine() { return machine_; }
    // An output: it sees the run from its start (behind the gate of a run
    // that starts at a song time).
    void Observe(platform::OfflineMachine::Observer& observer);
    // The gate of a run that starts at a song time; nullptr for another run.
    StartGate* Gate();
    // A pacer set after Prepare hears where the clock starts at once.
    void PaceWith(platform::Pacer* pacer);

    // Reaches the start: a later scene without its state is found by a quiet
    // run (with its lines on stderr unless quiet), and the clock is set where
    // the full run has it. Nothing when the run can start; otherwise its exit
    // status (the show ended before the scene: 1; --until is before the
    // start: 2), with its line written. Run does this when it was not done.
    std::optional<int> Prepare();
    const Start& StartPoint() const { return description_.start; }
    const Description& Describe() const { return description_; }

    // Ends the run early (see the top of this file); the first request
    // decides how.
    void RequestStop(platform::StopKind kind) { machine_.RequestStop(kind); }

    // Runs the show on the machine, installed for the run.
    Outcome Run();

    // After the run: its --until moment was reached (true without one).
    bool UntilReached() const;

    // The console lines of a quiet run.
    const std::vector<std::string>& Console() const { return console_; }

  private:
    Description description_;
    std::vector<std::string> console_;
    platform::OfflineMachine machine_;
    std::optional<int> prepared_;
    bool isPrepared_ = false;
    struct Watches;
    std::unique_ptr<Watches> watches_;
};

// The line for a song time `at` (as the user wrote it) that the show ended
// before reaching: a --start, an --until or a shot.
std::string MissedMomentMessage(std::string_view at);
// The same for a shot, naming the picture that was not saved (`file`; none
// where the picture has no file).
std::string MissedShotMessage(std::string_view at, std::string_view file = {});

}  // namespace qelth::run
