/*
 * Writes 16-bit stereo PCM behind a 44-byte WAV header whose lengths are known only at the end.
 * Create writes a header for zero frames to reserve the space, Append adds audio after it, and
 * Close pads or cuts to the requested length and then overwrites the header. The first failure is
 * remembered in failed_ and cause_; from then on Append refuses data, and Close still closes the
 * file but returns false.
 */
#include "media/wav_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "media/output_target.hpp"

namespace qelth::media {
namespace {

constexpr long HeaderBytes = 44;
constexpr int BytesPerFrame = 4;  // two 16-bit channels

void Put16(std::uint8_t* at, std::uint32_t value) {
    // The low byte goes first whatever the host's byte order: 0x1234 is stored as 34 12.
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
}

std::array<std::uint8_t, HeaderBytes> Header(int sampleRate, std::int64_t frames) {
    std::array<std::uint8_t, HeaderBytes> header{};
    // For 1000 frames at 44100 Hz this is 4000 bytes; the RIFF size becomes 4036 and the byte rate
    // 176400.
    const auto dataBytes = static_cast<std::uint32_t>(frames * BytesPerFrame);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the audio.
    Put32(&header[4], 36 + dataBytes);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    Put32(&header[16], 16);  // fmt chunk size
    Put16(&header[20], 1);   // PCM
    Put16(&header[22], 2);   // channels
    Put32(&header[24], rate);
    Put32(&header[28], rate * BytesPerFrame);
    Put16(&header[32], BytesPerFrame);
    Put16(&header[34], 16);  // bits per sample
    std::memcpy(&header[36], "data", 4);
    Put32(&header[40], dataBytes);
    return header;
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, int sampleRate,
                                             std::string& error, const std::string& shownName) {
    const std::string name = shownName.empty() ? path : shownName;
    std::FILE* file = OpenTemporaryForWriting(path, name, error);
    if (file == nullptr) return nullptr;
    return Create(file, sampleRate, name);
}

std::unique_ptr<WavWriter> WavWriter::Create(std::FILE* file, int sampleRate,
                                             const std::string& name) {
    std::unique_ptr<WavWriter> writer(new WavWriter(file, name, sampleRate));
    const auto header = Header(sampleRate, 0);
    // A failed header write still returns a writer; the failure shows at the first Append or at
    // Close.
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) writer->NoteFailure();
    return writer;
}

void WavWriter::NoteFailure() {
    // Must run right after the failing call, before anything else can change errno. Later failures
    // leave the first cause in place.
    if (!failed_) cause_ = errno;
    failed_ = true;
}

std::string WavWriter::Failure() const {
    return cause_ != 0 ? WriteFailure(name_, cause_) : "cannot write " + name_;
}

WavWriter::~WavWriter() {
    // Reached with an open file only when Close was not called; the header then still says zero
    // frames.
    if (file_ != nullptr) std::fclose(file_);
}

bool WavWriter::Append(std::span<const std::int16_t> interleaved) {
    if (failed_ || file_ == nullptr) return false;
    // WAV is little-endian, as this machine is.
    const std::size_t frames = interleaved.size() / 2;
    // Only whole frames are written: 7 samples make 3 frames, and the odd last one is left out.
    if (std::fwrite(interleaved.data(), BytesPerFrame, frames, file_) != frames) NoteFailure();
    frames_ += static_cast<std::int64_t>(frames);
    return !failed_;
}

bool WavWriter::Close(std::int64_t frames, std::string& error) {
    if (file_ == nullptr) {
        error = "cannot write " + name_ + ": already closed";
        return false;
    }
    bool good = !failed_;
    if (good && frames > frames_) {
        const std::vector<std::int16_t> silence(2 * 4096, 0);
        // Silence goes out in blocks of up to 4096 frames. Going from 1000 to 10000 frames takes
        // 4096, 4096 and 808. Append advances frames_, which ends the loop.
        while (good && frames_ < frames) {
            const std::int64_t now = std::min<std::int64_t>(4096, frames - frames_);
            good = Append(std::span(silence.data(), static_cast<std::size_t>(2 * now)));
        }
    }
    // The first failing step's cause is the one reported.
    auto step = [this, &good](bool succeeded) {
        if (good && !succeeded) NoteFailure();
        good = good && succeeded;
    };
    // Buffered audio must reach the file before ftruncate, or it would be written behind the cut
    // afterwards.
    step(std::fflush(file_) == 0);
    if (good && frames < frames_) {
        // Cutting to 500 frames leaves 44 + 2000 = 2044 bytes.
        step(ftruncate(fileno(file_), HeaderBytes + frames * BytesPerFrame) == 0);
        frames_ = frames;
    }
    const auto header = Header(sampleRate_, frames);
    if (good) {
        step(std::fseek(file_, 0, SEEK_SET) == 0 &&
             std::fwrite(header.data(), 1, header.size(), file_) == header.size());
    }
    step(std::fclose(file_) == 0);
    // fclose ends the stream even when it fails, so the pointer is cleared in both cases; the
    // destructor then leaves it alone and a second Close reports an error.
    file_ = nullptr;
    if (!good) error = Failure();
    return good;
}

}  // namespace qelth::media
