// Test fixture: the live window on SDL's dummy video and audio drivers (no
// screen or sound device needed, but the window's events, its threads and
// the keyboard path are the real ones), pacing an offline machine that is
// installed as the machine for the fixture's lifetime.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "live/live_machine.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::testing {

class DummyWindow {
  public:
    explicit DummyWindow(const live::LiveMachine::Options& options = {},
                         const platform::OfflineMachine::Options& machine = {})
        : window_(Open(options, error_)), machine_(machine) {
        if (window_) window_->Attach(machine_);
        scope_.emplace(machine_);
    }

    // False when the window did not open (Error says why).
    bool Opened() const { return window_ != nullptr; }
    const std::string& Error() const { return error_; }
    live::LiveMachine& Window() { return *window_; }
    platform::OfflineMachine& Machine() { return machine_; }

    // A window on the dummy drivers, not yet pacing anything (for a show
    // played through a control, which binds its runs itself).
    static std::unique_ptr<live::LiveMachine> Open(const live::LiveMachine::Options& options,
                                                   std::string& error) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        return live::LiveMachine::Open(options, error);
    }

  private:
    std::string error_;
    std::unique_ptr<live::LiveMachine> window_;
    platform::OfflineMachine machine_;
    std::optional<platform::MachineScope> scope_;
};

}  // namespace qelth::testing
