#include "app/shots.hpp"

#include <cstdio>
#include <memory>

#include "app/record.hpp"
#include "media/output_target.hpp"
#include "media/png_image.hpp"
#include "platform/frame_rgb.hpp"

namespace qelth::app {
bool MomentReached(const SongMoment& moment, const platform::OfflineMachine::Retrace& retrace) {
    return platform::MomentReached(moment, retrace.position, retrace.sample);
}

namespace {

std::unique_ptr<media::TemporaryOutput> TemporaryFor(const std::string& file, std::string& error) {
    const auto target = media::ResolveOutput(file, media::OutputKind::File, error);
    if (!target) return nullptr;
    return media::TemporaryOutput::Create(*target, ".part.png", error);
}

// Writes the picture beside `file` and renames it over `file`.
bool Save(const std::string& file, const std::vector<std::uint8_t>& rgb, std::string& error) {
    const std::unique_ptr<media::TemporaryOutput> temporary = TemporaryFor(file, error);
    return temporary &&
           media::WritePng(temporary->Path().string(), platform::ScreenWidth,
                           platform::ScreenHeight, rgb, error, file) &&
           temporary->Commit(error);
}

}  // namespace

bool ShotTaker::Prepare(std::string& error) const {
    // Making the temporary is the test: it goes again at once.
    for (const Shot& shot : shots_) {
        if (!TemporaryFor(shot.file, error)) return false;
    }
    return true;
}

ShotTaker::ShotTaker(platform::OfflineMachine& machine, std::vector<Shot> shots)
    : machine_(machine), shots_(std::move(shots)), done_(shots_.size(), false) {}

void ShotTaker::OnRetrace(const platform::OfflineMachine::Retrace& retrace) {
    if (InterruptRequested != 0) throw ExportInterrupted{};
    if (AllTaken()) return;
    for (std::size_t i = 0; i < shots_.size(); ++i) {
        if (done_[i] || !MomentReached(shots_[i].moment, retrace)) continue;
        done_[i] = true;
        ++taken_;
        std::string error;
        if (Save(shots_[i].file, platform::FrameToRgb(retrace.video, retrace.dac), error)) {
            ++saved_;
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
