// --shot: saves the picture visible at chosen song times, then holds ESC so
// the show ends after the last one.
#pragma once

#include <vector>

#include "app/options.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::app {

// True from the first retrace at or after `moment`: POS:ROW by the play
// position, seconds by the music time of the run.
bool MomentReached(const SongMoment& moment, const platform::OfflineMachine::Retrace& retrace);

class ShotTaker final : public platform::OfflineMachine::Observer {
  public:
    ShotTaker(platform::OfflineMachine& machine, std::vector<Shot> shots);

    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;

    bool AllTaken() const { return taken_ == shots_.size(); }
    bool Failed() const { return failed_; }
    // Shots the show ended before reaching.
    std::vector<Shot> Missed() const;

  private:
    platform::OfflineMachine& machine_;
    std::vector<Shot> shots_;
    std::vector<bool> done_;
    std::size_t taken_ = 0;
    bool failed_ = false;
};

}  // namespace qelth::app
