// The live window: the offline machine's virtual clock played in real time,
// with a real SDL2 window, real sound and the real keyboard as its outputs.
// It is not a machine of its own: it paces a run's offline machine
// (platform::Pacer) and observes it.
//
// The demo runs on a thread of its own, on the same deterministic machine as
// --headless, so for a seed and a pacing it makes exactly the frames and the
// sound that --shot, --frames and --record give. Its rendered sound goes into
// a ring that the audio callback only copies from; the demo's thread waits
// whenever its sound is more than a short lead ahead of what the device has
// consumed. A heard clock says which sample is being heard now; every retrace
// whose picture changed goes into a frame timeline; the thread that calls Run
// takes the window's events (keys become set-1 scan codes that enter the
// machine at its current virtual time; closing the window holds ESC) and
// shows, at each refresh, the frame whose retrace is being heard. Without a
// sound device the heard clock is the wall clock.
//
// The window's own keys (live/window_keys.hpp) never reach the keyboard
// routine: fullscreen, the picture saved as a PNG, and, for a show played
// through run::ShowControl, pause, seeks, frame steps, mute and the key list.
// After a seek, a pause or a step (and for as long as the show is paused)
// the window lays its display (live/show_display.hpp) over the picture. The
// picture is always 4:3 and centred.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "live/timing/frame_timeline.hpp"
#include "platform/machine.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::run {
class ShowControl;
}

namespace qelth::live {

class LiveMachine final {
  public:
    struct Options {
        bool fullscreen = false;                        // desktop fullscreen from the start
        std::optional<std::pair<int, int>> windowSize;  // default 960 x 720
        bool integerScaling = false;                    // whole-number scale factors only
        // How frames reach the screen: at the display's refresh (vsync), as
        // soon as each is due (immediate), or vsync where the renderer has it.
        enum class Present { Auto, VSync, Immediate };
        Present present = Present::Auto;
        // The sound driver's own buffering beyond SDL's buffer, in ms
        // (default: an estimate for the driver in use).
        std::optional<int> audioLatencyMs;
        // Called on the window's thread for every frame the window shows,
        // with the sample heard when it is seen (tests, measurements).
        std::function<void(const live::TimelineFrame&, std::int64_t)> presented;
    };

    // Opens the window and, if there is one, the sound device. Returns
    // nullptr with `error` set when there is no display to open a window on.
    static std::unique_ptr<LiveMachine> Open(const Options& options, std::string& error);
    ~LiveMachine();
    LiveMachine(const LiveMachine&) = delete;
    LiveMachine& operator=(const LiveMachine&) = delete;

    // Paces `machine` and takes its sound and frames from now on (before
    // Run; the machine's clock already stands where the show starts).
    void Attach(platform::OfflineMachine& machine);
    // Plays the show `control` plays (before Run): the window's show keys go
    // to it, and each of its runs is bound here as it starts (Bind).
    void Control(run::ShowControl& control);
    // As Attach, for a run of the control's: the caller adds Observer() where
    // the outputs go, and the control hands on to Pacer() once they see the
    // run, starting its clock at the music time they start at. A run after
    // the first follows a seek: the sound so far fades out, and the sound,
    // the frames and the heard clock start again at the new moment.
    void Bind(platform::OfflineMachine& machine);
    platform::OfflineMachine::Observer& Observer();
    platform::Pacer& Pacer();

    // Runs `demo` (the run on the attached machine) on its own thread while
    // this thread shows its frames and takes events; returns what `demo`
    // returns (and rethrows what it throws).
    int Run(const std::function<int()>& demo);

    // The --stats line once Run has returned, when a window was shown.
    std::optional<std::string> StatsLine() const;

    // The largest 4:3 picture that fits an output of width x height, centred:
    // x, y, width, height. With `integer`, both scale factors are whole
    // numbers: the largest such picture within a tenth of 4:3 (5 x 6 is
    // exact), or the nearest to 4:3 when none fits; at least 1 x 1.
    static std::array<int, 4> PictureRect(int width, int height, bool integer);
    // A file name in `folder` that does not exist yet: qelth-DATE-TIME.png,
    // then qelth-DATE-TIME-2.png and on.
    static std::string UniqueScreenshotName(const std::string& folder, const std::string& stamp);

  private:
    struct Impl;
    explicit LiveMachine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qelth::live
