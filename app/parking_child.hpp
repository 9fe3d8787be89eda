// The parked states of a show made by a copy of this program (--park-states):
// it dry-runs the show with the same seed and pacing and writes each scene
// start's state back on a pipe, while this process goes on with its own run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/child_process.hpp"
#include "run/parked_states.hpp"

namespace qelth::app {

class ParkingChild {
  public:
    // Starts `program` --park-states with `showArguments` (the options that
    // change the show, app::ShowArguments, with the run's --seed). Nothing,
    // with `error` set, when it cannot start.
    static std::unique_ptr<ParkingChild> Start(const std::string& program,
                                               const std::vector<std::string>& showArguments,
                                               std::string& error);

    // Takes what has arrived without waiting. False, with `error` set, when
    // the stream is broken or the copy failed before the show's end.
    bool Poll(std::string& error);
    // Waits for everything (the show's end). False as for Poll.
    bool Finish(std::string& error);

    const run::ParkedShow& Show() const { return show_; }
    bool Complete() const { return show_.end.has_value(); }

  private:
    explicit ParkingChild(std::unique_ptr<media::ChildProcess> process)
        : process_(std::move(process)) {}
    // Reads once; `wait` blocks until something arrives or the pipe ends.
    bool Read(bool wait, std::string& error);

    std::unique_ptr<media::ChildProcess> process_;
    std::string pending_;
    run::ParkedShow show_;
    bool closed_ = false;
};

}  // namespace qelth::app
