/*
 * Each picture is converted to RGB and saved when the watcher reports that its song moment has
 * come. Shots and moments share one index, which ties the watcher's reports to the files and to
 * the list of missed shots. A failed save is printed and remembered, but nothing here stops the
 * run for it.
 */
#include "app/shots.hpp"

#include <cstdio>
#include <memory>

#include "media/output_target.hpp"
#include "media/png_image.hpp"
#include "platform/frame_rgb.hpp"

namespace qelth::app {
namespace {

std::unique_ptr<media::TemporaryOutput> TemporaryFor(const std::string& file, std::string& error) {
    const auto target = media::ResolveOutput(file, media::OutputKind::File, error);
    if (!target) return nullptr;
    return media::TemporaryOutput::Create(*target, ".part.png", error);
}

// Writes the picture beside `file` and renames it over `file`.
bool Save(const std::string& file, const std::vector<std::uint8_t>& rgb, std::string& error) {
    // The steps run left to right and end at the first failure, so the rename happens only after
    // WritePng has succeeded.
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

namespace {
std::vector<platform::SongMoment> MomentsOf(const std::vector<Shot>& shots) {
    std::vector<platform::SongMoment> moments;
    for (const Shot& shot : shots) moments.push_back(shot.moment);
    return moments;
}
}  // namespace

// shots_ is declared before watcher_, so it is already filled when MomentsOf reads it. The
// callback keeps `this`, so the object must stay at its address while the watcher can call it.
ShotTaker::ShotTaker(platform::OfflineMachine& machine, std::vector<Shot> shots)
    : shots_(std::move(shots)),
      watcher_(machine, MomentsOf(shots_),
               [this](std::size_t index, const platform::OfflineMachine::Retrace& retrace) {
                   Take(index, retrace);
               }) {}

void ShotTaker::Take(std::size_t index, const platform::OfflineMachine::Retrace& retrace) {
    const Shot& shot = shots_[index];
    std::string error;
    if (Save(shot.file, platform::FrameToRgb(retrace.video, retrace.dac), error)) {
        ++saved_;
        std::fprintf(stderr, "qelth: saved %s (position %u, row %u)\n", shot.file.c_str(),
                     retrace.position.position, retrace.position.row);
    } else {
        std::fprintf(stderr, "qelth: %s\n", error.c_str());
        failed_ = true;
    }
}

std::vector<Shot> ShotTaker::Missed() const {
    std::vector<Shot> missed;
    for (std::size_t i = 0; i < shots_.size(); ++i) {
        // A shot that was reached but could not be saved is not listed; failed_ records that case.
        if (!watcher_.WasReached(i)) missed.push_back(shots_[i]);
    }
    return missed;
}

}  // namespace qelth::app
