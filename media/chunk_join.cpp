/*
 * Makes one MP4 from video chunks and a sound file, with ffmpeg doing the work in child processes.
 * SoundTrack::Start returns while the sound is still being encoded, and its Finish must have
 * succeeded before JoinChunksWithSound reads the result. The join writes a list of the chunks with
 * their lengths, then waits for an ffmpeg that copies pictures and sound into the output. Failures
 * come back as nullptr or false, with the reason in `error`.
 */
#include "media/chunk_join.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "media/child_process.hpp"
#include "media/output_target.hpp"

namespace qelth::media {
namespace {

// Microseconds from the start to frame `frame`, rounded to the nearest.
std::int64_t MicrosecondsAt(std::int64_t frame, std::int64_t numerator, std::int64_t denominator) {
    // frame * denominator / numerator seconds; the product stays far inside
    // 64 bits for any show length (frames < 10^8, denominator <= 10^6).
    const std::int64_t top = frame * denominator * 1'000'000;
    // Adds half the divisor before dividing, with both sides doubled to stay in whole numbers.
    // Frame 1 at 30000/1001: (2,002,000,000 + 30,000) / 60,000 gives 33,367.
    return (2 * top + numerator) / (2 * numerator);
}

}  // namespace

std::string ConcatList(const std::vector<VideoChunk>& chunks, std::int64_t rateNumerator,
                       std::int64_t rateDenominator) {
    std::string list = "ffconcat version 1.0\n";
    for (const VideoChunk& chunk : chunks) {
        // The difference of two rounded times, not a rounded length, so that errors cannot add up.
        // One-frame chunks at 30/1 get 33333, 33334 and 33333 microseconds, together exactly
        // 100000.
        const std::int64_t micros =
            MicrosecondsAt(chunk.first + chunk.frames, rateNumerator, rateDenominator) -
            MicrosecondsAt(chunk.first, rateNumerator, rateDenominator);
        char duration[48];
        // The fraction needs its leading zeros: 2,005,000 microseconds must read 2.005000, not
        // 2.5000.
        std::snprintf(duration, sizeof duration, "%lld.%06lld",
                      static_cast<long long>(micros / 1'000'000),
                      static_cast<long long>(micros % 1'000'000));
        // The name goes between the quotes unescaped, which relies on VideoChunk's limited set of
        // characters. ffmpeg looks for it relative to the list's own folder.
        list += "file '" + chunk.name + "'\nduration " + duration + "\n";
    }
    return list;
}

std::unique_ptr<SoundTrack> SoundTrack::Start(const std::string& ffmpeg, const std::string& wav,
                                              const std::filesystem::path& folder,
                                              std::string& error) {
    std::unique_ptr<SoundTrack> track(new SoundTrack());
    track->path_ = folder / "sound.m4a";
    // Progress lines are off and only errors are logged, which keeps the child's in-memory
    // messages short.
    const std::vector<std::string> arguments = {ffmpeg,  "-hide_banner", "-loglevel",
                                                "error", "-nostats",     "-i",
                                                wav,     "-c:a",         "aac",
                                                "-b:a",  "256k",         "-f",
                                                "mp4",   "-y",           track->path_.string()};
    track->child_ = ChildProcess::Start(arguments, error);
    if (!track->child_) return nullptr;
    return track;
}

bool SoundTrack::Finish(std::string& error) {
    // A child killed by a signal gives -1 and so counts as a failure too; HowItEnded then names
    // the signal.
    if (child_->Finish() != 0) {
        error = "ffmpeg could not encode the sound (" + child_->HowItEnded() + ")";
        return false;
    }
    return true;
}

bool JoinChunksWithSound(const std::string& ffmpeg, const std::filesystem::path& folder,
                         const std::vector<VideoChunk>& chunks, std::int64_t rateNumerator,
                         std::int64_t rateDenominator, const SoundTrack& sound,
                         const std::string& output, std::string& error) {
    const std::filesystem::path listPath = folder / "chunks.ffconcat";
    {
        // The list goes into the chunks' own temporary folder.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> list(
            OpenTemporaryForWriting(listPath, listPath.string(), error), std::fclose);
        if (!list) return false;
        const std::string text = ConcatList(chunks, rateNumerator, rateDenominator);
        // Buffered text may fail to reach the disk only at the close, so that result is checked as
        // well. release() keeps the unique_ptr from closing the file a second time; after a short
        // write it still closes it. The file must be complete before ffmpeg opens it below.
        if (std::fwrite(text.data(), 1, text.size(), list.get()) != text.size() ||
            std::fclose(list.release()) != 0) {
            error = WriteFailure(listPath.string(), errno);
            return false;
        }
    }
    // The order of the inputs matters to the maps: 0 is the list, which gives the pictures, and 1
    // the sound. Both are copied as they are, and faststart moves the index to the front so that
    // playback can begin before the whole file has arrived.
    const std::vector<std::string> arguments = {ffmpeg,
                                                "-hide_banner",
                                                "-loglevel",
                                                "error",
                                                "-nostats",
                                                "-f",
                                                "concat",
                                                "-i",
                                                listPath.string(),
                                                "-i",
                                                sound.Path().string(),
                                                "-map",
                                                "0:v:0",
                                                "-map",
                                                "1:a:0",
                                                "-c",
                                                "copy",
                                                "-movflags",
                                                "+faststart",
                                                "-f",
                                                "mp4",
                                                "-y",
                                                output};
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(arguments, error);
    if (!child) return false;
    const int status = child->Finish();
    if (status != 0) {
        error = "ffmpeg could not join the video and add the sound (" + child->HowItEnded() + ")";
        return false;
    }
    return true;
}

}  // namespace qelth::media
