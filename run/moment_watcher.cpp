/*
 * Tests the song moments still pending at each retrace, reports those reached and ends the show
 * after the last.
 */
#include "run/moment_watcher.hpp"

#include <utility>

namespace qelth::run {

bool MomentReached(const platform::SongMoment& moment,
                   const platform::OfflineMachine::Retrace& retrace) {
    return platform::MomentReached(moment, retrace.position, retrace.sample);
}

MomentWatcher::MomentWatcher(platform::OfflineMachine& machine,
                             std::vector<platform::SongMoment> moments, Reached reached)
    : machine_(machine),
      moments_(std::move(moments)),
      reached_(std::move(reached)),
      done_(moments_.size(), false) {}

void MomentWatcher::OnRetrace(const platform::OfflineMachine::Retrace& retrace) {
    // An empty list counts as all reached (0 == 0), so without the first test it would end the
    // show at once.
    if (moments_.empty() || AllReached()) return;
    for (std::size_t i = 0; i < moments_.size(); ++i) {
        if (done_[i] || !MomentReached(moments_[i], retrace)) continue;
        // Marked before the callback, so a moment is reported once; several may fall on one
        // retrace.
        done_[i] = true;
        ++count_;
        if (reached_) reached_(i, retrace);
    }
    // The last moment is reached: the show ends here, as after ESC.
    if (AllReached()) machine_.RequestStop(platform::StopKind::EndShow);
}

}  // namespace qelth::run
