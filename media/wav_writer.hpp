// A 16-bit stereo PCM WAV file written as the audio is rendered, its length
// settled when it is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace qelth::media {

class WavWriter {
  public:
    // Creates (or replaces) `path`. Returns nullptr with `error` set when it
    // cannot be written. Messages name the file `shownName` (default: `path`),
    // the user's target when `path` is a temporary.
    // `path` is a temporary of media/output_target.hpp.
    static std::unique_ptr<WavWriter> Create(const std::string& path, int sampleRate,
                                             std::string& error, const std::string& shownName = {});
    // The same into a stream opened for writing, which it owns.
    static std::unique_ptr<WavWriter> Create(std::FILE* file, int sampleRate,
                                             const std::string& name);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends interleaved stereo frames (left, right).
    bool Append(std::span<const std::int16_t> interleaved);
    std::int64_t Frames() const { return frames_; }
    // After a failed Append: "cannot write NAME: CAUSE".
    std::string Failure() const;
    // Cuts or pads (with silence) the audio to exactly `frames` stereo frames,
    // writes the header and closes the file.
    bool Close(std::int64_t frames, std::string& error);

  private:
    WavWriter(std::FILE* file, std::string name, int sampleRate)
        : file_(file), name_(std::move(name)), sampleRate_(sampleRate) {}
    void NoteFailure();
    std::FILE* file_;
    std::string name_;  // for messages
    int sampleRate_;
    std::int64_t frames_ = 0;
    bool failed_ = false;
    int cause_ = 0;  // errno of the first failure
};

}  // namespace qelth::media
