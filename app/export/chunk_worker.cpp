#include "app/export/chunk_worker.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/export/frame_times.hpp"
#include "app/export/memory_budget.hpp"
#include "app/export/progress_line.hpp"
#include "app/export/record.hpp"
#include "media/child_process.hpp"
#include "media/output_target.hpp"
#include "run/interrupts.hpp"

namespace qelth::app {

ChunkWorker::ChunkWorker(const Options& options, platform::OfflineMachine& machine)
    : options_(options), share_(*options.recordChunks), machine_(machine), orders_(STDIN_FILENO) {}

ChunkWorker::~ChunkWorker() {
    if (encoder_) encoder_->Abort();
}

std::unique_ptr<ChunkWorker> ChunkWorker::Open(const Options& options,
                                               platform::OfflineMachine& machine,
                                               std::string& error) {
    const std::optional<std::string> ffmpeg = media::FindInPath("ffmpeg");
    if (!ffmpeg) {
        error = FfmpegMissingMessage();
        return nullptr;
    }
    if (access(options.recordChunks->folder.c_str(), W_OK) != 0) {
        error = media::WriteFailure(options.recordChunks->folder, errno);
        return nullptr;
    }
    std::unique_ptr<ChunkWorker> worker(new ChunkWorker(options, machine));
    worker->ffmpeg_ = *ffmpeg;
    // The memory budget counts one x264 a copy (CopyMemoryBytes). The last
    // chunk's x264 still encodes what it looked ahead at (40 frames) when
    // the next chunk starts; it may go on beside the next one only where the
    // memory holds that for every copy, else the copy waits for it.
    const std::optional<std::int64_t> memory = AvailableMemory();
    const RecordChunks& share = *options.recordChunks;
    const std::int64_t both = 2 * share.jobs *
                              CopyMemoryBytes(options.videoSize.width, options.videoSize.height,
                                              ThreadsPerChunkJob(share.jobs));
    worker->closingAtMost_ = memory && both <= *memory / 4 * 3 ? 1 : 0;
    return worker;
}

void ChunkWorker::Begin() {
    begun_ = true;
    baseRetrace_ = machine_.Retraces();
    // Frame 0 (and any other before the next retrace): the picture now.
    while (RetraceOfFrame(options_.recordRate, frames_) == 0 && !stopped_)
        EmitFrame(machine_.VideoMemory(), machine_.Dac());
}

void ChunkWorker::OnRetrace(const platform::OfflineMachine::Retrace& retrace) {
    if (stopped_ || !begun_) return;
    const std::int64_t index = retrace.index - baseRetrace_;
    while (RetraceOfFrame(options_.recordRate, frames_) <= index && !stopped_)
        EmitFrame(retrace.video, retrace.dac);
    ReportProgress(false);
}

void ChunkWorker::Fail(std::string message) {
    if (failed_) return;
    failed_ = true;
    failure_ = std::move(message);
    stopped_ = true;
    // Nothing more can be written: the show ends here.
    machine_.RequestStop(platform::StopKind::EndShow);
}

void ChunkWorker::EndChunks(platform::StopKind kind, std::string problem) {
    stopped_ = true;
    if (ordersProblem_.empty()) ordersProblem_ = std::move(problem);
    machine_.RequestStop(kind);
}

std::int64_t ChunkWorker::ChunkLength() const {
    return orders_.Layout() ? orders_.Layout()->frames : share_.frames;
}

bool ChunkWorker::EmitFrame(const std::uint8_t* video, const platform::DacTable& dac) {
    // Which chunk is this copy's next: it waits for the recording to say
    // when it has none left to do (and how the chunks are cut, which may
    // come with the first).
    std::deque<std::int64_t>& next = orders_.Chunks();
    std::int64_t chunk = 0;
    for (bool wait = false;; wait = true) {
        if (!orders_.Read(wait)) {
            EndChunks(platform::StopKind::Abandon, orders_.Problem());
            return false;
        }
        chunk = frames_ / ChunkLength();
        if (encoder_ && chunk != encoderChunk_) {
            // The end of a chunk of this copy: ffmpeg finishes it while the
            // show runs on to the next one.
            const bool closed = encoder_->CloseInput();
            closing_.push_back(std::move(encoder_));
            if (!closed) {
                Fail(closing_.back()->StoppedTaking());
                return false;
            }
        }
        while (!next.empty() && next.front() < chunk) next.pop_front();
        if (!next.empty()) break;
        if (orders_.Ended()) {
            // All it was given is done: the show ends here.
            EndChunks(platform::StopKind::EndShow);
            return false;
        }
        ReportProgress(true);
        if (run::Interrupted()) {
            EndChunks(platform::StopKind::Abandon);
            return false;
        }
    }
    if (next.front() == chunk) {
        if (!encoder_) {
            while (closing_.size() > closingAtMost_) {
                std::string error;
                if (!closing_.front()->Finish(error)) {
                    Fail(error);
                    return false;
                }
                closing_.erase(closing_.begin());
            }
            media::VideoSettings settings = RecordingVideoSettings(options_);
            settings.threads =
                ThreadsPerChunkJob(orders_.Layout() ? orders_.Layout()->jobs : share_.jobs);
            const std::string file =
                (std::filesystem::path(share_.folder) / ChunkName(chunk)).string();
            std::string error;
            encoder_ = media::VideoEncoder::Start(ffmpeg_, file, settings, error);
            if (!encoder_) {
                Fail(error);
                return false;
            }
            encoderChunk_ = chunk;
            pushed_ = 0;
        }
        if (!encoder_->WriteFrame(video, dac)) {
            Fail(encoder_->StoppedTaking());
            return false;
        }
        ++pushed_;
        // The recording hands out the next chunk when this one is all given.
        ReportProgress(pushed_ == ChunkLength());
    }
    ++frames_;
    return true;
}

void ChunkWorker::ReportProgress(bool force) {
    if (encoderChunk_ < 0) return;
    const double now = WallSeconds();
    if (!force && lastReported_ >= 0.0 && now - lastReported_ < 0.05) return;
    lastReported_ = now;
    const std::string line = std::to_string(encoderChunk_) + " " + std::to_string(pushed_) + "\n";
    // The recording that started this copy reads it; when it has gone, so
    // does this copy.
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        run::NoteInterrupt();
}

bool ChunkWorker::Finish(std::string& error) {
    if (failed_) {
        error = failure_;
        return false;
    }
    if (encoder_) {
        encoder_->CloseInput();
        closing_.push_back(std::move(encoder_));
    }
    for (auto& encoder : closing_) {
        if (!encoder->Finish(error)) return false;  // the recording words it
        if (run::Interrupted()) throw ExportInterrupted{};
    }
    closing_.clear();
    ReportProgress(true);
    return true;
}

}  // namespace qelth::app
