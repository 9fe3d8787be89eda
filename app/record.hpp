// --record, --record-wav and --frames: the show as a video, its sound and
// its frames, rendered on the offline machine.
//
// Every retrace is a frame at 70.086 fps; another frame rate takes, for each
// of its frames, the retrace nearest to that frame's time. Frame 0 is the
// picture when the recording begins. The sound is the machine's own render, the one that
// moved the play position, cut or padded at the end to the length of the
// frames. Files are written beside their targets under temporary names and
// renamed only when complete.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.hpp"
#include "app/record_chunks.hpp"
#include "media/video_encoder.hpp"
#include "media/wav_writer.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::app {

// Thrown by Finish when a signal comes while the files are completed (see
// run/interrupts.hpp); the show itself is abandoned through the runner.
struct ExportInterrupted {};

// The message for a missing ffmpeg, naming the Debian package.
std::string FfmpegMissingMessage();

class Exporter final : public platform::OfflineMachine::Observer {
  public:
    // Checks that every target can be written and that ffmpeg is there, makes
    // the temporary files and starts the encoder. nullptr with `error` set
    // when something is missing: before any of the show is rendered. With
    // `chunkProgram` (this program, which takes --record-chunks) and a fixed
    // seed, --record encodes the picture in chunks on the cores side by side
    // (see record_chunks.hpp); otherwise in one piece.
    static std::unique_ptr<Exporter> Open(const Options& options, platform::OfflineMachine& machine,
                                          std::string& error, const std::string& chunkProgram = {});
    // Removes whatever temporary files are left (an unfinished export).
    ~Exporter() override;
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Starts recording from the machine's clock as it stands: frame 0 is the
    // picture now. `start` is where the song is (for the progress line).
    void Begin(platform::PlayPosition start);
    // For the progress line: the scene now running.
    void SceneStarting(std::string_view name);
    // --record-chunks: what was wrong with the recording's orders on stdin
    // (empty when nothing was); the copy then ends with exit status 2.
    const std::string& OrdersProblem() const { return ordersProblem_; }

    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;
    void OnAudio(std::span<const std::int16_t> interleaved) override;
    void OnConsoleLine(std::string_view text) override;

    // Completes every file and moves it to its target name; false with
    // `error` set when one could not be written.
    bool Finish(std::string& error);
    bool Failed() const { return failed_; }
    std::int64_t Frames() const { return frames_; }

  private:
    explicit Exporter(const Options& options, platform::OfflineMachine& machine);
    // Retrace whose picture frame k shows.
    std::int64_t RetraceOfFrame(std::int64_t k) const;
    void EmitFrame(const std::uint8_t* video, const platform::DacTable& dac);
    // --record-chunks: frame frames_ into the encoder of its chunk, if the
    // chunk is this copy's.
    bool EmitChunkFrame(const std::uint8_t* video, const platform::DacTable& dac);
    void ReportChunkProgress(bool force);
    bool FinishChunks(std::string& error);
    bool FinishChunked(std::string& error);
    void Fail(std::string message);
    // --record-chunks: the copy stops, because its orders are done or wrong.
    void EndChunks(platform::StopKind kind, std::string problem = {});
    void ShowProgress(const platform::OfflineMachine::Retrace& retrace, bool force);
    void ShowChunkedProgress(bool force);
    void DrawProgress(double fraction, const std::string& label, std::int64_t done, bool force);
    double Fraction(const platform::OfflineMachine::Retrace& retrace);

    // A message from ffmpeg or a writer with the hidden temporaries' names
    // replaced by their targets'.
    std::string InUserTerms(std::string message) const;
    // "ffmpeg stopped taking the video", with what ffmpeg said.
    static std::string StoppedTaking(media::VideoEncoder& encoder);
    // "cannot write FILE.mp4: CAUSE" for a failure of ffmpeg.
    std::string VideoFailure(const std::string& what) const;

    struct Temporary;  // an output under a temporary name, removed unless kept

    const Options& options_;
    platform::OfflineMachine& machine_;
    std::string ffmpeg_;
    std::unique_ptr<media::VideoEncoder> encoder_;
    // --record in chunks: the copies encoding them.
    bool StartChunks(std::optional<std::int64_t> total);
    std::string chunkProgram_;
    int chunkJobs_ = 0;  // 0: one piece
    std::unique_ptr<ChunkedVideo> chunked_;
    std::vector<std::pair<std::int64_t, std::string>> sceneStarts_;  // first frame, scene
    double passFraction_ = 0.0;  // how far the run itself is, for the estimate of its frames
    double bestEncoded_ = 0.0;   // the share of the frames encoded, as the bar shows it
    bool passEnded_ = false;
    // --record-chunks: encoders of this copy's earlier chunks, finishing.
    std::vector<std::unique_ptr<media::VideoEncoder>> closing_;
    std::optional<ChunkOrders> orders_;  // the chunks the recording gives it
    std::int64_t encoderChunk_ = -1;     // the chunk of the encoder now open
    std::int64_t pushed_ = 0;            // its frames handed to the encoder
    double lastReported_ = -1.0;
    double lastServiced_ = -1.0;
    std::unique_ptr<media::WavWriter> wav_;
    std::vector<std::unique_ptr<Temporary>> temporaries_;
    Temporary* videoTrack_ = nullptr;
    Temporary* sound_ = nullptr;
    Temporary* finalVideo_ = nullptr;
    Temporary* framesFolder_ = nullptr;
    std::int64_t frames_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
    std::string failure_;
    std::string ordersProblem_;
    std::string scene_;
    long startRow_ = 0;
    std::int64_t baseRetrace_ = 0;
    std::int64_t baseSample_ = 0;
    bool begun_ = false;
    double bestFraction_ = 0.0;
    bool terminal_ = false;
    double started_ = 0.0;
    double lastShown_ = -1.0;
};

}  // namespace qelth::app
