// --record, --record-wav and --frames: the show as a video, its sound and
// its frames, rendered on the offline machine by the recording's own run.
//
// Every retrace is a frame at 70.086 fps; another frame rate takes, for each
// of its frames, the retrace nearest to that frame's time
// (app/export/frame_times.hpp). Frame 0 is the picture when the recording begins.
// The sound is the machine's own render, the one that moved the play
// position, cut or padded at the end to the length of the frames. Files are
// written beside their targets under temporary names and renamed only when
// complete.
//
// Export is three units, each with its own state: this one (the
// recording's own run: its sound, its --frames and its picture in one
// piece), the chunk coordinator (app/export/chunk_coordinator.hpp), to which it
// hands the picture when that is encoded in chunks, and the copy that
// encodes chunks (app/export/chunk_worker.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/chunk_coordinator.hpp"
#include "app/export/progress_line.hpp"
#include "app/options.hpp"
#include "media/video_encoder.hpp"
#include "media/wav_writer.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::app {

// Thrown by Finish when a signal comes while the files are completed (see
// run/interrupts.hpp); the show itself is abandoned through the runner.
struct ExportInterrupted {};

// The message for a missing ffmpeg, naming the Debian package.
std::string FfmpegMissingMessage();

// The encoder's settings for the recording's size and frame rate.
media::VideoSettings RecordingVideoSettings(const Options& options);

class Recording final : public platform::OfflineMachine::Observer {
  public:
    // Checks that every target can be written and that ffmpeg is there, makes
    // the temporary files and starts the encoder. nullptr with `error` set
    // when something is missing: before any of the show is rendered. With
    // `chunkProgram` (this program, which takes --record-chunks) and a fixed
    // seed, --record encodes the picture in chunks on the cores side by side
    // (see record_chunks.hpp); otherwise in one piece.
    static std::unique_ptr<Recording> Open(const Options& options,
                                           platform::OfflineMachine& machine, std::string& error,
                                           const std::string& chunkProgram = {});
    // Removes whatever temporary files are left (an unfinished export).
    ~Recording() override;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Starts recording from the machine's clock as it stands: frame 0 is the
    // picture now. `start` is where the song is (for the progress line).
    void Begin(platform::PlayPosition start);
    // For the progress line: the scene now running.
    void SceneStarting(std::string_view name);

    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;
    void OnAudio(std::span<const std::int16_t> interleaved) override;
    void OnConsoleLine(std::string_view text) override;

    // Completes every file and moves it to its target name; false with
    // `error` set when one could not be written. Throws ExportInterrupted at
    // a signal.
    bool Finish(std::string& error);
    bool Failed() const { return failed_; }
    std::int64_t Frames() const { return frames_; }

  private:
    Recording(const Options& options, platform::OfflineMachine& machine);
    void EmitFrame(const std::uint8_t* video, const platform::DacTable& dac);
    void Fail(std::string message);
    double Fraction(const platform::OfflineMachine::Retrace& retrace);

    // A message from ffmpeg or a writer with the hidden temporaries' names
    // replaced by their targets'.
    std::string InUserTerms(std::string message) const;
    // "cannot write FILE.mp4: CAUSE" for a failure of ffmpeg.
    std::string VideoFailure(const std::string& what) const;

    struct Temporary;  // an output under a temporary name, removed unless kept

    const Options& options_;
    platform::OfflineMachine& machine_;
    std::string ffmpeg_;
    std::unique_ptr<media::VideoEncoder> encoder_;   // the picture in one piece
    std::unique_ptr<ChunkCoordinator> coordinator_;  // or in chunks
    std::unique_ptr<media::WavWriter> wav_;
    std::vector<std::unique_ptr<Temporary>> temporaries_;
    Temporary* videoTrack_ = nullptr;
    Temporary* sound_ = nullptr;
    Temporary* finalVideo_ = nullptr;
    Temporary* framesFolder_ = nullptr;
    ProgressLine progress_;
    std::int64_t frames_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
    std::string failure_;
    std::string scene_;
    long startRow_ = 0;
    std::int64_t baseRetrace_ = 0;
    std::int64_t baseSample_ = 0;
    bool begun_ = false;
    double bestFraction_ = 0.0;
};

}  // namespace qelth::app
