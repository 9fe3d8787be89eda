/*
 * Runs ffmpeg as a child process, once to encode raw pictures arriving on its standard input and
 * once more to join the finished video with a WAV. Start launches the child, and the constructor
 * ties a FrameFeeder to it, whose callback writes converted pictures to the pipe. WriteFrame
 * queues frames, CloseInput drains them and closes the pipe, and Finish then waits for the exit
 * status. Abort kills the child instead, and the destructor calls it in every case. The feeder
 * exists only while input is open; after that, written_ and fed_ hold its results.
 */
#include "media/video_encoder.hpp"

#include <signal.h>
#include <unistd.h>

namespace qelth::media {
namespace {

// ": ffmpeg says: ..." when ffmpeg left a line that explains a failure.
std::string Quoted(const std::string& message) {
    return message.empty() ? "" : ": ffmpeg says: " + message;
}

}  // namespace

std::string RateText(std::int64_t numerator, std::int64_t denominator) {
    // The fraction is passed on unreduced, so ffmpeg gets the exact rate and not a rounded
    // decimal.
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::unique_ptr<VideoEncoder> VideoEncoder::Start(const std::string& ffmpeg,
                                                  const std::string& output,
                                                  const VideoSettings& settings,
                                                  std::string& error) {
    const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
    const std::string rate = RateText(settings.rateNumerator, settings.rateDenominator);
    // ffmpeg applies options before "-i" to the input and later ones to the output. Raw video has
    // no header, so size, pixel format and rate must match what the feeder writes: at 1280 x 960
    // in 4:2:0, 1280 * 960 * 3 / 2 = 1843200 bytes a picture. "-y" replaces an existing output
    // without asking.
    const std::vector<std::string> arguments = {
        ffmpeg, "-hide_banner", "-loglevel", "error", "-nostats",
        // The pictures, as this program makes them.
        "-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", size, "-framerate", rate, "-i",
        "pipe:0",
        // H.264 that browsers play: 4:2:0, BT.709 limited range, tagged so.
        "-c:v", "libx264", "-preset", settings.preset, "-crf", std::to_string(settings.crf),
        "-rc-lookahead", std::to_string(settings.lookahead), "-threads",
        std::to_string(settings.threads), "-pix_fmt", "yuv420p", "-colorspace", "bt709",
        "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-r", rate, "-an",
        "-f", "mp4", "-y", output};
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(arguments, error);
    if (!child) return nullptr;
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(child), settings));
}

VideoEncoder::VideoEncoder(std::unique_ptr<ChildProcess> child, const VideoSettings& settings)
    : child_(std::move(child)), scaler_(settings.width, settings.height) {
    // The callback holds the bare pointer, not the encoder; child_ keeps the process object alive
    // for as long as the feeder may call it.
    ChildProcess* process = child_.get();
    feeder_ = std::make_unique<FrameFeeder>(
        scaler_, [process](const std::uint8_t* picture, std::size_t bytes) {
            return process->Write(picture, bytes);
        });
}

VideoEncoder::~VideoEncoder() {
    Abort();
}

bool VideoEncoder::WriteFrame(const std::uint8_t* frame, const platform::DacTable& dac) {
    return feeder_ && feeder_->Push(frame, dac);
}

bool VideoEncoder::CloseInput() {
    if (feeder_) {
        // Drain comes before the pipe is closed, or queued pictures would be lost. The count is
        // saved before the feeder goes, because Written() reads written_ from then on.
        fed_ = feeder_->Drain();
        written_ = feeder_->Written();
        feeder_.reset();
        child_->CloseInput();
    }
    // A second call finds no feeder and repeats the first call's result, which lets Finish follow
    // an explicit CloseInput.
    return fed_;
}

std::string VideoEncoder::StoppedTaking() {
    // It stopped reading: it has ended or is ending. How, once it has.
    for (int wait = 0; wait < 200 && !child_->Ended(); ++wait) usleep(10'000);
    // A signal is news (the out-of-memory killer's, say); an exit status
    // is not: its own line says why.
    const std::optional<int> status = child_->Ended();
    const std::string how =
        status && *status < 0 ? " (" + child_->HowItEnded() + ")" : std::string();
    return "ffmpeg stopped taking the video" + how + Quoted(child_->LastMessage());
}

bool VideoEncoder::Finish(std::string& error) {
    const bool fed = CloseInput();
    const int status = child_->Finish();
    // A broken feed is reported ahead of the exit status, even if that status is 0, since the
    // video would lack pictures.
    if (!fed) {
        error = StoppedTaking();
        return false;
    }
    if (status != 0) {
        error = "ffmpeg could not encode the video (" + child_->HowItEnded() + ")" +
                Quoted(child_->LastMessage());
        return false;
    }
    return true;
}

void VideoEncoder::Abort() {
    // A write under way on the feeder's thread fails once ffmpeg is gone,
    // so the thread can be joined.
    child_->Signal(SIGKILL);
    if (feeder_) written_ = feeder_->Written();
    feeder_.reset();
    child_->Kill();
}

bool MuxVideoAndAudio(const std::string& ffmpeg, const std::string& video, const std::string& wav,
                      const std::string& output, std::string& error) {
    // The first video stream of input 0 and the first audio stream of input 1 are taken. "copy"
    // passes the encoded pictures through unchanged, so only the sound is encoded here.
    const std::vector<std::string> arguments = {
        ffmpeg, "-hide_banner", "-loglevel",  "error", "-nostats", "-i",   video,  "-i",  wav,
        "-map", "0:v:0",        "-map",       "1:a:0", "-c:v",     "copy", "-c:a", "aac", "-b:a",
        "256k", "-movflags",    "+faststart", "-f",    "mp4",      "-y",   output};
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(arguments, error);
    if (!child) return false;
    const int status = child->Finish();
    if (status != 0) {
        error = "ffmpeg could not add the sound to the video (" + child->HowItEnded() + ")" +
                Quoted(child->LastMessage());
        return false;
    }
    return true;
}

}  // namespace qelth::media
