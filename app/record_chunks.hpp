// --record on several cores. One x264 leaves most cores idle, so the picture
// is encoded in chunks side by side by copies of this program started with
// --record-chunks. Each copy runs the same show (the recording's one seed,
// the same start, frame rate and size), counts frames from the start of the
// recording as the recording does, and encodes every jobs-th chunk: copy w
// takes chunks w, w + jobs, w + 2 jobs, ... Going
// through the show once, a copy pays for the show's own drawing once however
// many chunks it encodes, and the short chunks spread over the whole show give
// every copy about the same work. The sound never comes from the chunks: the
// recording's own run renders it in one piece. The chunks are joined without
// re-encoding (see media/chunk_join.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "media/child_process.hpp"
#include "media/chunk_join.hpp"
#include "media/output_target.hpp"

namespace qelth::app {

// Frames of one chunk of a long recording: x264's own default distance
// between key frames, so a chunk's start (which must be one) costs about what
// one piece costs. A recording shorter than one such chunk for every job is
// cut into one chunk for each.
inline constexpr std::int64_t ChunkFrames = 250;

// How a recording's picture is shared out.
struct ChunkLayout {
    int jobs = 1;
    std::int64_t frames = ChunkFrames;  // of each chunk (the last may be shorter)
};
// The layout for `jobs` copies: `total` is the recording's length in frames
// once known (a recording known to be long enough for `jobs` full chunks
// needs no length).
ChunkLayout LayoutChunks(int jobs, std::optional<std::int64_t> total);

// The cores this process may run on (its CPU affinity), at least 1.
int AvailableCores();

// The chunk file name of chunk `index` in the chunk folder.
std::string ChunkName(std::int64_t index);

// The command line of `program` for copy `worker` of the layout, encoding its
// chunks of the recording `options` describes into `folder`.
std::vector<std::string> ChunkArguments(const std::string& program, const Options& options,
                                        std::uint32_t seed, int worker, const ChunkLayout& layout,
                                        const std::string& folder);

// x264 threads for each of `jobs` copies: the cores beyond one a copy.
int ThreadsPerChunkJob(int jobs);

class ChunkedVideo {
  public:
    // Makes the hidden folder for the chunks beside the recording's
    // `target` and starts the copies. nullptr with `error` set when that
    // fails.
    static std::unique_ptr<ChunkedVideo> Start(const std::string& program, const Options& options,
                                               std::uint32_t seed, const ChunkLayout& layout,
                                               const media::OutputTarget& target,
                                               std::string& error);
    // Ends every copy still running, waits for them and removes the folder.
    ~ChunkedVideo();
    ChunkedVideo(const ChunkedVideo&) = delete;
    ChunkedVideo& operator=(const ChunkedVideo&) = delete;

    // Collects the copies' progress and notices those that ended. Never
    // waits. False once one has failed.
    bool Service();
    // Services until every copy has ended, calling `tick` about ten times a
    // second; `tick` returns false to give up. False with `error` set when a
    // copy failed (empty when `tick` gave up).
    bool Wait(const std::function<bool()>& tick, std::string& error);
    // The chunks of a recording of `frames` frames, in order.
    std::vector<media::VideoChunk> Chunks(std::int64_t frames) const;

    const std::string& Failure() const { return failure_; }
    // Frames handed to the copies' encoders so far.
    std::int64_t Encoded() const;
    // The first frame not yet handed to an encoder (of a recording of
    // `frames` frames).
    std::int64_t FirstPending(std::int64_t frames) const;
    const std::filesystem::path& Folder() const { return folder_->Path(); }

  private:
    struct Worker;
    ChunkedVideo() = default;
    void ReadProgress(Worker& worker);
    // A copy's message with its chunk files named as the recording's target.
    std::string InTargetTerms(std::string message) const;
    void EndAll();

    ChunkLayout layout_;
    std::unique_ptr<media::TemporaryOutput> folder_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::string failure_;
};

}  // namespace qelth::app
