// --shot: saves the picture visible at chosen song times, then holds ESC so
// the show ends after the last one. Each picture is written under a hidden
// temporary name beside its target and renamed over it when complete, so a
// failed write leaves the old file as it was.
#pragma once

#include <string>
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

    // Checks before any work that every picture's folder can be written:
    // false with `error` (one line naming the file and the cause) otherwise.
    bool Prepare(std::string& error) const;

    // Throws ExportInterrupted once SIGINT, SIGTERM or SIGHUP came (see
    // InterruptGuard): a picture is never left half written.
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;

    bool AllTaken() const { return taken_ == shots_.size(); }
    bool Failed() const { return failed_; }
    std::size_t Saved() const { return saved_; }
    // Shots the show ended before reaching.
    std::vector<Shot> Missed() const;

  private:
    platform::OfflineMachine& machine_;
    std::vector<Shot> shots_;
    std::vector<bool> done_;
    std::size_t taken_ = 0;
    std::size_t saved_ = 0;
    bool failed_ = false;
};

}  // namespace qelth::app
