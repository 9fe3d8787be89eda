// --shot: saves the picture visible at chosen song times; the show ends
// after the last one (run/moment_watcher.hpp). Each picture is written under
// a hidden temporary name beside its target and renamed over it when
// complete, so a failed write leaves the old file as it was.
#pragma once

#include <string>
#include <vector>

#include "app/options.hpp"
#include "platform/offline_machine.hpp"
#include "run/moment_watcher.hpp"

namespace qelth::app {

class ShotTaker final : public platform::OfflineMachine::Observer {
  public:
    ShotTaker(platform::OfflineMachine& machine, std::vector<Shot> shots);

    // Checks before any work that every picture's folder can be written:
    // false with `error` (one line naming the file and the cause) otherwise.
    bool Prepare(std::string& error) const;

    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        watcher_.OnRetrace(retrace);
    }

    bool AllTaken() const { return watcher_.AllReached(); }
    bool Failed() const { return failed_; }
    std::size_t Saved() const { return saved_; }
    // Shots the show ended before reaching.
    std::vector<Shot> Missed() const;

  private:
    void Take(std::size_t index, const platform::OfflineMachine::Retrace& retrace);

    std::vector<Shot> shots_;
    run::MomentWatcher watcher_;
    std::size_t saved_ = 0;
    bool failed_ = false;
};

}  // namespace qelth::app
