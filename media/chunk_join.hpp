// Joining a video encoded in independent chunks: ffmpeg's concat demuxer
// copies the chunks' pictures one after another without re-encoding, and the
// sound of the whole (one continuous render) goes in beside them as AAC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// Writes the list into `folder` (which holds the chunks) and has ffmpeg join
// the chunks and the audio of `wav` into a faststart MP4 at `output`. False
// with `error` set when that failed.
bool JoinChunksWithAudio(const std::string& ffmpeg, const std::filesystem::path& folder,
                         const std::vector<VideoChunk>& chunks, std::int64_t rateNumerator,
                         std::int64_t rateDenominator, const std::string& wav,
                         const std::string& output, std::string& error);

}  // namespace qelth::media
