#include "app/export/chunk_coordinator.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/export/record.hpp"
#include "media/chunk_join.hpp"
#include "run/interrupts.hpp"

namespace qelth::app {

ChunkCoordinator::ChunkCoordinator(const Options& options, std::string program, int jobs,
                                   media::OutputTarget target,
                                   std::function<std::string(const std::string&)> videoFailure)
    : options_(options),
      program_(std::move(program)),
      jobs_(jobs),
      target_(std::move(target)),
      videoFailure_(std::move(videoFailure)) {}

bool ChunkCoordinator::StartCopies(std::string& error) {
    // As many copies as there are jobs, with full chunks until the run
    // shows how long the recording is.
    chunked_ = ChunkedVideo::Start(program_, options_, *options_.seed, {jobs_, ChunkFrames},
                                   target_, error, false);
    return chunked_ != nullptr;
}

void ChunkCoordinator::Decide(const ChunkLayout& layout) {
    chunked_->Decide(layout);
    // The copies get their first chunks at once.
    lastServiced_ = -1.0;
}

void ChunkCoordinator::SceneStarting(std::int64_t frame, std::string_view name) {
    sceneStarts_.emplace_back(frame, std::string(name));
}

bool ChunkCoordinator::Progress(std::int64_t frames, double passFraction, ProgressLine& line,
                                std::string& error) {
    if (!chunked_) return true;  // not begun
    // The chunks are cut once the run has shown how long the recording is
    // (app/export/record_chunks.hpp), else at its end.
    if (!chunked_->Decided()) {
        const std::optional<ChunkLayout> layout =
            StartingLayout(jobs_, frames, passFraction, false);
        if (layout) Decide(*layout);
    }
    passFraction_ = passFraction;
    if (!chunked_->Decided()) {
        // Copies that fail while they wait are noticed all the same.
        const double now = WallSeconds();
        if (lastServiced_ >= 0.0 && now - lastServiced_ < 0.1) return true;
        lastServiced_ = now;
        if (!chunked_->Service(frames, false)) {
            error = videoFailure_(chunked_->Failure());
            return false;
        }
        return true;
    }
    return Show(frames, line, false, error);
}

bool ChunkCoordinator::Show(std::int64_t frames, ProgressLine& line, bool force,
                            std::string& error) {
    const double now = WallSeconds();
    if (!force && lastServiced_ >= 0.0 && now - lastServiced_ < 0.1) return true;
    lastServiced_ = now;
    const bool serviced = chunked_->Service(frames, passEnded_);
    if (!serviced) error = videoFailure_(chunked_->Failure());
    // The frames of the whole recording: known once the run itself has
    // ended, estimated from how far it is until then.
    const double total = passEnded_ ? static_cast<double>(frames)
                                    : static_cast<double>(frames) / std::max(passFraction_, 0.01);
    const std::int64_t encoded = chunked_->Encoded();
    const double fraction = static_cast<double>(encoded) / std::max(1.0, total);
    bestEncoded_ = std::clamp(std::max(bestEncoded_, fraction), 0.0, 0.999);
    // The scene of the first frame still to encode.
    const std::int64_t pending = chunked_->FirstPending(passEnded_ ? frames : INT64_MAX);
    std::string label = sceneStarts_.empty() ? std::string() : sceneStarts_.back().second;
    for (const auto& [first, name] : sceneStarts_) {
        if (first <= pending) label = name;
    }
    line.Draw(bestEncoded_, label, encoded, true);
    return serviced;
}

bool ChunkCoordinator::Finish(std::int64_t frames, const std::string& sound,
                              const std::string& output, const std::string& ffmpeg,
                              ProgressLine& line, std::string& error) {
    passEnded_ = true;
    if (!chunked_) {
        error = videoFailure_("the copies that encode it never started");
        return false;
    }
    if (!chunked_->Decided()) Decide(*StartingLayout(jobs_, frames, passFraction_, true));
    // The sound is complete: ffmpeg encodes it while the copies finish.
    const std::unique_ptr<media::SoundTrack> soundTrack =
        media::SoundTrack::Start(ffmpeg, sound, chunked_->Folder(), error);
    if (!soundTrack) {
        error = videoFailure_(error);
        return false;
    }
    std::string failure;
    const bool encoded = chunked_->Wait(
        frames,
        [&] {
            if (run::Interrupted()) return false;
            std::string ignored;
            Show(frames, line, false, ignored);
            return true;
        },
        failure);
    if (run::Interrupted()) throw ExportInterrupted{};
    if (!encoded) {
        error = videoFailure_(failure);
        return false;
    }
    if (line.Terminal())
        std::fputs("\r\x1b[Kqelth: joining the video and adding the sound...\r", stderr);
    if (!soundTrack->Finish(error)) {
        error = videoFailure_(error);
        return false;
    }
    if (run::Interrupted()) throw ExportInterrupted{};
    const bool joined = media::JoinChunksWithSound(
        ffmpeg, chunked_->Folder(), chunked_->Chunks(frames), options_.recordRate.numerator,
        options_.recordRate.denominator, *soundTrack, output, error);
    if (line.Terminal()) std::fputs("\x1b[K", stderr);
    if (run::Interrupted()) throw ExportInterrupted{};
    chunked_.reset();
    if (!joined) error = videoFailure_(error);
    return joined;
}

}  // namespace qelth::app
