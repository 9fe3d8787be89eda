// Video export through ffmpeg: 4:2:0 pictures (see frame_scaler.hpp)
// encoded as H.264 by an ffmpeg child process, and the finished picture track
// muxed with the show's audio into one MP4.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/child_process.hpp"
#include "media/frame_feeder.hpp"
#include "media/frame_scaler.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::media {

struct VideoSettings {
    int width = 1280;
    int height = 960;
    // Frames per second as a rational.
    std::int64_t rateNumerator = platform::RetraceRateNumerator;
    std::int64_t rateDenominator = platform::RetraceRateDenominator;
    // x264's speed preset and constant rate factor. veryfast at CRF 11 costs
    // about a third of the CPU time of medium at CRF 16 and measures at
    // least as close to the frames (SSIM, all planes) in every scene.
    std::string preset = "veryfast";
    int crf = 11;
    // Frames x264 looks ahead to weigh how much later frames reuse a picture
    // (veryfast's own is 10). A chunk of the video starts with a key frame
    // and no history, so x264 gives that frame a fixed quantiser and lowers
    // it by how far its picture is reused within the look-ahead; in one piece
    // a key frame follows the level of the frames before it, which in a still
    // picture is far finer. With 10 frames a chunk that starts in a still
    // picture keeps a visibly coarser picture to its end; with 40 (medium's
    // value) it is as fine as in one piece. It costs no measurable time.
    int lookahead = 40;
    // x264 threads; 0 lets x264 choose from the cores it sees.
    int threads = 0;
};

// An ffmpeg child that encodes the show's frames into an MP4 holding only the
// picture track. Frames are converted and written on a thread of the
// encoder's own (see frame_feeder.hpp).
class VideoEncoder {
  public:
    static std::unique_ptr<VideoEncoder> Start(const std::string& ffmpeg, const std::string& output,
                                               const VideoSettings& settings, std::string& error);
    // Ends an encoder that was not finished.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Queues `frame` (320 x 200 palette indices) seen through `dac`; false
    // once ffmpeg has stopped taking pictures.
    bool WriteFrame(const std::uint8_t* frame, const platform::DacTable& dac);
    // Pictures handed to ffmpeg so far.
    std::int64_t Written() const { return feeder_ ? feeder_->Written() : written_; }
    // Writes what is queued and closes the pipe: ffmpeg finishes the video
    // on its own. False when it stopped taking pictures.
    bool CloseInput();
    // Closes the input (if not yet) and waits for ffmpeg; false with `error`
    // set when it failed.
    bool Finish(std::string& error);
    // Ends ffmpeg at once; what it wrote is left as it is.
    void Abort();
    // ffmpeg's last line so far, to quote when it fails ("" when it said nothing).
    std::string LastMessage() const { return child_->LastMessage(); }
    // After a failed WriteFrame: "ffmpeg stopped taking the video", how it
    // ended (waiting a little for that) and its last line.
    std::string StoppedTaking();

  private:
    VideoEncoder(std::unique_ptr<ChildProcess> child, const VideoSettings& settings);
    std::unique_ptr<ChildProcess> child_;
    FrameScaler scaler_;
    std::unique_ptr<FrameFeeder> feeder_;
    std::int64_t written_ = 0;
    bool fed_ = true;
};

// ffmpeg: the picture track of `video` and the audio of `wav` (as AAC) into
// a faststart MP4 at `output`.
bool MuxVideoAndAudio(const std::string& ffmpeg, const std::string& video, const std::string& wav,
                      const std::string& output, std::string& error);

// The ffmpeg rate argument for a rational frame rate, e.g. "70086/1000".
std::string RateText(std::int64_t numerator, std::int64_t denominator);

}  // namespace qelth::media
