// --record in chunks: the recording's own run hands the picture to copies of
// this program (app/export/chunk_worker.hpp), each encoding the chunks it is
// ordered to, and joins their chunks with the run's sound (see
// app/export/record_chunks.hpp for the scheme). The recording (app/export/record.hpp)
// drives this from its run; the sound and --frames stay its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/export/progress_line.hpp"
#include "app/export/record_chunks.hpp"
#include "app/options.hpp"
#include "media/output_target.hpp"

namespace qelth::app {

class ChunkCoordinator {
  public:
    // `program` takes --record-chunks; `jobs` copies; the chunk folder goes
    // beside `target`. `videoFailure` words a failure of ffmpeg or a copy as
    // the recording's ("cannot write FILE.mp4: ...").
    ChunkCoordinator(const Options& options, std::string program, int jobs,
                     media::OutputTarget target,
                     std::function<std::string(const std::string&)> videoFailure);

    // Starts the copies as the recording starts: they go through the show
    // up to there while its run goes on. False with `error` set when that
    // fails.
    bool StartCopies(std::string& error);
    // The run has `frames` frames, `passFraction` of its way: once that
    // shows the layout (StartingLayout), the copies are told it; they are
    // given chunks, and the line shows the share encoded. False with `error`
    // (the recording's line) once something failed.
    bool Progress(std::int64_t frames, double passFraction, ProgressLine& line, std::string& error);
    // For the progress line: scene `name` starts at frame `frame`.
    void SceneStarting(std::int64_t frame, std::string_view name);
    // The run has ended with `frames` frames: the copies finish their
    // chunks, and the chunks are joined with `sound` into `output`. False
    // with `error` set when that fails; throws ExportInterrupted at a signal.
    bool Finish(std::int64_t frames, const std::string& sound, const std::string& output,
                const std::string& ffmpeg, ProgressLine& line, std::string& error);

  private:
    void Decide(const ChunkLayout& layout);
    bool Show(std::int64_t frames, ProgressLine& line, bool force, std::string& error);

    const Options& options_;
    std::string program_;
    int jobs_;
    media::OutputTarget target_;
    std::function<std::string(const std::string&)> videoFailure_;
    std::unique_ptr<ChunkedVideo> chunked_;
    std::vector<std::pair<std::int64_t, std::string>> sceneStarts_;  // first frame, scene
    double passFraction_ = 0.0;  // how far the run itself is, for the estimate of its frames
    double bestEncoded_ = 0.0;   // the share of the frames encoded, as the bar shows it
    bool passEnded_ = false;
    double lastServiced_ = -1.0;
};

}  // namespace qelth::app
