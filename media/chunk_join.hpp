// Joining a video encoded in independent chunks: ffmpeg's concat demuxer
// copies the chunks' pictures one after another without re-encoding, and the
// sound of the whole (one continuous render) goes in beside them as AAC,
// encoded while the chunks are (ffmpeg's AAC encoder takes about a second of
// a core for 30 s of sound, which the join would otherwise add at the end).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/child_process.hpp"

namespace qelth::media {

struct VideoChunk {
    std::string name;     // an MP4 in the chunk folder: letters, digits, '-', '.'
    std::int64_t first;   // its first frame in the whole video
    std::int64_t frames;  // how many it holds
};

// The concat list for `chunks` (in order, without gaps): each chunk with the
// exact length of its frames at the rate, the lengths rounded so that their
// sums never drift from the frames' times by more than half a microsecond.
std::string ConcatList(const std::vector<VideoChunk>& chunks, std::int64_t rateNumerator,
                       std::int64_t rateDenominator);

// The sound of `wav` as AAC in `folder`/sound.m4a, encoded by an ffmpeg
// started at once.
class SoundTrack {
  public:
    // nullptr with `error` set when ffmpeg cannot be started.
    static std::unique_ptr<SoundTrack> Start(const std::string& ffmpeg, const std::string& wav,
                                             const std::filesystem::path& folder,
                                             std::string& error);
    // Waits for it; false with `error` set when it failed.
    bool Finish(std::string& error);
    const std::filesystem::path& Path() const { return path_; }

  private:
    SoundTrack() = default;
    std::unique_ptr<ChildProcess> child_;
    std::filesystem::path path_;
};

// Writes the list into `folder` (which holds the chunks) and has ffmpeg join
// the chunks and the finished `sound` into a faststart MP4 at `output`.
// False with `error` set when that failed.
bool JoinChunksWithSound(const std::string& ffmpeg, const std::filesystem::path& folder,
                         const std::vector<VideoChunk>& chunks, std::int64_t rateNumerator,
                         std::int64_t rateDenominator, const SoundTrack& sound,
                         const std::string& output, std::string& error);

}  // namespace qelth::media
