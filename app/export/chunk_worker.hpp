// --record-chunks N:FRAMES DIR: a copy of the program encoding chunks of a
// recording (see app/export/record_chunks.hpp). It runs the recording's show,
// counts frames from the start of the recording as the recording does, and
// encodes into DIR the chunks the recording orders on stdin, reporting
// "CHUNK FRAMES" on stdout as it hands frames to each chunk's encoder.
//
// A first line "layout N FRAMES" replaces the command line's copies and
// chunk length (the recording starts its copies before it knows them).
// Its stdin is a documented internal interface, and untrusted: "end" before
// any chunk is a normal end (status 0, no files); an input that ends, is
// closed or fails before "end", or a line that is no order, ends the copy
// with one line and status 2 (OrdersProblem). Once its orders are done it
// asks the run to stop (run/runner.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/export/record_chunks.hpp"
#include "app/options.hpp"
#include "media/video_encoder.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::app {

class ChunkWorker final : public platform::OfflineMachine::Observer {
  public:
    // Checks that ffmpeg is there and the folder can be written: nullptr
    // with `error` set otherwise, before any of the show is rendered.
    static std::unique_ptr<ChunkWorker> Open(const Options& options,
                                             platform::OfflineMachine& machine, std::string& error);
    ~ChunkWorker() override;
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;

    // Frame 0 is the picture now (the machine's clock stands at the start).
    void Begin();
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;

    // What was wrong with the orders; empty when nothing was.
    const std::string& OrdersProblem() const { return ordersProblem_; }
    // After the run: lets every encoder finish. False with `error` set when
    // one failed; throws ExportInterrupted at a signal.
    bool Finish(std::string& error);

  private:
    ChunkWorker(const Options& options, platform::OfflineMachine& machine);
    // Frame frames_ into the encoder of its chunk, if the chunk is this
    // copy's. False when the copy stops (its orders are done or wrong).
    bool EmitFrame(const std::uint8_t* video, const platform::DacTable& dac);
    void ReportProgress(bool force);
    // Frames of a chunk: as the recording's layout says, once it came.
    std::int64_t ChunkLength() const;
    void Fail(std::string message);
    // The copy stops, because its orders are done or wrong.
    void EndChunks(platform::StopKind kind, std::string problem = {});

    const Options& options_;
    const RecordChunks& share_;
    platform::OfflineMachine& machine_;
    std::string ffmpeg_;
    ChunkOrders orders_;
    std::unique_ptr<media::VideoEncoder> encoder_;  // of the chunk now open
    // Encoders of this copy's earlier chunks, finishing.
    std::vector<std::unique_ptr<media::VideoEncoder>> closing_;
    // How many of them may still run when the next chunk's starts.
    std::size_t closingAtMost_ = 0;
    std::int64_t encoderChunk_ = -1;  // the chunk of the encoder now open
    std::int64_t pushed_ = 0;         // its frames handed to the encoder
    double lastReported_ = -1.0;
    std::int64_t frames_ = 0;  // frames of the recording so far
    std::int64_t baseRetrace_ = 0;
    bool begun_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    std::string failure_;
    std::string ordersProblem_;
};

}  // namespace qelth::app
