// --record on several cores. One x264 leaves most cores idle, so the picture
// is encoded in chunks side by side by copies of this program started with
// --record-chunks. Each copy runs the same show (the recording's one seed,
// the same start, frame rate and size) and counts frames from the start of
// the recording as the recording does. The recording hands out the chunks:
// a copy is told its next chunk as it starts one, always one later than the
// one it is at, so it only ever runs forward through the show, and pays for
// the show's own drawing once however many chunks it encodes. A copy that is
// slow (its chunks are hard to encode) simply gets fewer. The sound never
// comes from the chunks: the recording's own run renders it in one piece.
// The chunks are joined without re-encoding (see media/chunk_join.hpp).
//
// A copy reads chunk numbers on stdin, one a line, and "end" when there are
// no more; it writes "CHUNK FRAMES" on stdout as it hands frames of a chunk
// to its encoder. The copies start with the recording, before its length is
// known: a first line "layout N FRAMES" gives the copies and the chunk length
// once the recording knows them (until then its command line's hold).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/export/memory_budget.hpp"
#include "app/options.hpp"
#include "media/child_process.hpp"
#include "media/chunk_join.hpp"
#include "media/output_target.hpp"

namespace qelth::app {

// Frames of one chunk of a long recording: x264's own default distance
// between key frames, so a chunk's start (which must be one) costs about what
// one piece costs.
inline constexpr std::int64_t ChunkFrames = 250;
// A copy encodes its chunks one after another, and the copies that finish
// first wait for the last chunks: a recording too short for ChunksPerCopy
// full chunks a copy (a clip) is cut into that many shorter ones, so that
// the work is shared evenly however hard its pictures are to encode (the
// tunnel's first seconds cost twice what the rest does). No chunk is shorter
// than ShortestChunkFrames unless the whole recording is: each costs a key
// frame and a start of ffmpeg, and a chunk longer than x264's 40-frame
// look-ahead gives a chunk that starts in a still picture the fine key frame
// the look-ahead makes (media/video_encoder.hpp).
inline constexpr std::int64_t ChunksPerCopy = 3;
inline constexpr std::int64_t ShortestChunkFrames = 50;

// How a recording's picture is shared out.
struct ChunkLayout {
    int jobs = 1;
    std::int64_t frames = ChunkFrames;  // of each chunk (the last may be shorter)
};
// The layout for `jobs` copies: `total` is the recording's length in frames
// once known (a recording known to be long enough for full chunks needs no
// length).
ChunkLayout LayoutChunks(int jobs, std::optional<std::int64_t> total);
// The layout the copies start with, once the recording's run has `frames`
// frames, `passFraction` (0 to 1) of its way, `ended` at its end: full
// chunks as soon as the run is, or by its pace promises to be, long enough
// for ChunksPerCopy of them a copy (and at least one each); otherwise the
// layout of its length once it has ended. Nothing while it is too early to
// say.
std::optional<ChunkLayout> StartingLayout(int jobs, std::int64_t frames, double passFraction,
                                          bool ended);

// The cores this process may run on (its CPU affinity), at least 1.
int AvailableCores();

// x264 threads for each of `jobs` copies: the cores beyond one a copy.
int ThreadsPerChunkJob(int jobs);

// Bytes a copy may use for pictures of `width` x `height` with `threads`
// x264 threads: about two pictures for each frame x264 looks ahead, 32 more
// for its references and queues, 10 more for each thread beyond the first,
// and 100 MB for the rest of ffmpeg and the copy (measured with one thread:
// 279 MB at 1280x960, 1.85 GB at 3840x2880).
std::int64_t CopyMemoryBytes(int width, int height, int threads);

// The memory new processes may take now: app/export/memory_budget.hpp's
// AvailableMemory (the machine's and the control group's).

// The copies a recording of `width` x `height` uses unless told: one a core
// of `cores`, but no more than fit in three quarters of `memory` (when
// known), so that large pictures on many cores do not run the system out of
// memory. 1 means one piece.
int DefaultChunkJobs(int cores, std::optional<std::int64_t> memory, int width, int height);

// The chunk file name of chunk `index` in the chunk folder.
std::string ChunkName(std::int64_t index);

// The command line of `program` for a copy of the layout, encoding chunks of
// the recording `options` describes into `folder`.
std::vector<std::string> ChunkArguments(const std::string& program, const Options& options,
                                        std::uint32_t seed, const ChunkLayout& layout,
                                        const std::string& folder);

// A copy's lines on stdin, read as they come: each a chunk number or "end".
// The input is the recording's, but a copy trusts nothing in it: a line that
// is no order, or an input that ends, closes or fails before "end", is a
// problem that ends the copy (exit status 2).
class ChunkOrders {
  public:
    explicit ChunkOrders(int input) : input_(input) {}
    // Reads what has arrived; with `wait`, waits a while (0.1 s at most)
    // for more. False once there is a problem (Problem() says it in a line).
    bool Read(bool wait);
    std::deque<std::int64_t>& Chunks() { return chunks_; }
    // The "layout N FRAMES" line, once it came.
    const std::optional<ChunkLayout>& Layout() const { return layout_; }
    bool Ended() const { return ended_; }
    const std::string& Problem() const { return problem_; }

  private:
    void TakeLine(const std::string& line);

    int input_;
    bool nonBlocking_ = false;
    std::string pending_;
    std::deque<std::int64_t> chunks_;
    std::optional<ChunkLayout> layout_;
    bool anyChunk_ = false;
    bool ended_ = false;
    std::string problem_;
};

class ChunkedVideo {
  public:
    // Makes the hidden folder for the chunks beside the recording's
    // `target` and starts the copies of `layout`. Without `decided` the
    // layout is only what the copies start with: nothing is handed out until
    // Decide. nullptr with `error` set when that fails.
    static std::unique_ptr<ChunkedVideo> Start(const std::string& program, const Options& options,
                                               std::uint32_t seed, const ChunkLayout& layout,
                                               const media::OutputTarget& target,
                                               std::string& error, bool decided = true);
    // The layout the chunks are cut by (at most the copies started): the
    // copies are told it, and those it has no place for "end".
    void Decide(const ChunkLayout& layout);
    bool Decided() const { return decided_; }
    // Ends every copy still running, waits for them and removes the folder.
    ~ChunkedVideo();
    ChunkedVideo(const ChunkedVideo&) = delete;
    ChunkedVideo& operator=(const ChunkedVideo&) = delete;

    // The recording's run has `frames` frames so far; `ended`: that is all of
    // them. Collects the copies' progress, hands out chunks and notices the
    // copies that ended. Never waits. False once one has failed.
    bool Service(std::int64_t frames, bool ended);
    // Services until every copy has ended (the run has ended: `frames` is
    // all), calling `tick` about ten times a second; `tick` returns false to
    // give up. False with `error` set when a copy failed (empty when `tick`
    // gave up).
    bool Wait(std::int64_t frames, const std::function<bool()>& tick, std::string& error);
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
    void Give(Worker& worker, std::int64_t frames, bool ended);
    // A copy's message with its chunk files named as the recording's target.
    std::string InTargetTerms(std::string message) const;
    void EndAll();

    ChunkLayout layout_;
    bool decided_ = true;
    std::unique_ptr<media::TemporaryOutput> folder_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::int64_t> encoded_;  // frames handed to an encoder, by chunk
    std::int64_t nextChunk_ = 0;         // the first chunk not handed out
    std::string failure_;
};

}  // namespace qelth::app
