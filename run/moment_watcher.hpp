// The shot watcher: notices the first retrace at or after each of a few song
// moments (POS:ROW by the play position, seconds by the run's music time),
// hands it to the front-end (a PNG for --shot, a canvas for the page's
// ?shot=, nothing for --until), and once every moment is reached asks the
// machine to end the show there.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/offline_machine.hpp"
#include "platform/song_time.hpp"

namespace qelth::run {

// True from the first retrace at or after `moment`.
bool MomentReached(const platform::SongMoment& moment,
                   const platform::OfflineMachine::Retrace& retrace);

class MomentWatcher final : public platform::OfflineMachine::Observer {
  public:
    using Reached = std::function<void(std::size_t, const platform::OfflineMachine::Retrace&)>;
    // `reached` is called once for each moment (by its index), in the order
    // the show reaches them.
    MomentWatcher(platform::OfflineMachine& machine, std::vector<platform::SongMoment> moments,
                  Reached reached = {});

    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;

    bool AllReached() const { return count_ == moments_.size(); }
    bool WasReached(std::size_t index) const { return done_[index]; }

  private:
    platform::OfflineMachine& machine_;
    std::vector<platform::SongMoment> moments_;
    Reached reached_;
    std::vector<bool> done_;
    std::size_t count_ = 0;
};

}  // namespace qelth::run
