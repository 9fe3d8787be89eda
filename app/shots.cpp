#include "app/shots.hpp"

#include <cstdio>

#include "media/png_image.hpp"
#include "platform/frame_rgb.hpp"

namespace qelth::app {
bool MomentReached(const SongMoment& moment, const platform::OfflineMachine::Retrace& retrace) {
    return platform::MomentReached(moment, retrace.position, retrace.sample);
}

ShotTaker::ShotTaker(platform::OfflineMachine& machine, std::vector<Shot> shots)
    : machine_(machine), shots_(std::move(shots)), done_(shots_.size(), false) {}

void ShotTaker::OnRetrace(const platform::OfflineMachine::Retrace& retrace) {
    if (AllTaken()) return;
    for (std::size_t i = 0; i < shots_.size(); ++i) {
        if (done_[i] || !MomentReached(shots_[i].moment, retrace)) continue;
        done_[i] = true;
        ++taken_;
        std::string error;
        if (media::WritePng(shots_[i].file, platform::ScreenWidth, platform::ScreenHeight,
                               platform::FrameToRgb(retrace.video, retrace.dac), error)) {
            std::fprintf(stderr, "qelth: saved %s (position %u, row %u)\n", shots_[i].file.c_str(),
                         retrace.position.position, retrace.position.row);
        } else {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
            failed_ = true;
        }
    }
    // The last picture is saved: hold ESC, and the show ends after this scene.
    if (AllTaken()) machine_.DeliverScanCode(1);
}

std::vector<Shot> ShotTaker::Missed() const {
    std::vector<Shot> missed;
    for (std::size_t i = 0; i < shots_.size(); ++i) {
        if (!done_[i]) missed.push_back(shots_[i]);
    }
    return missed;
}

}  // namespace qelth::app
