#include "web/page_outputs.hpp"

#include <algorithm>

#include "platform/frame_hash.hpp"
#include "platform/frame_rgb.hpp"
#include "web/page_bridge.hpp"

namespace qelth::web {
namespace {
// Sound goes to the page in pieces of about 43 ms: few enough messages, and
// well inside the machine's lead over the heard sound.
constexpr std::size_t SoundPieceFrames = 2048;
}  // namespace

void FrameToRgba(const std::uint8_t* video, const platform::DacTable& dac,
                 std::vector<std::uint8_t>& rgba) {
    const std::vector<std::uint8_t> rgb = platform::FrameToRgb(video, dac);
    rgba.resize(platform::FrameBytes * 4);
    for (std::size_t i = 0; i < platform::FrameBytes; ++i) {
        rgba[4 * i] = rgb[3 * i];
        rgba[4 * i + 1] = rgb[3 * i + 1];
        rgba[4 * i + 2] = rgb[3 * i + 2];
        rgba[4 * i + 3] = 255;
    }
}

PageOutputs::PageOutputs(const platform::OfflineMachine& machine, Options options)
    : machine_(machine), options_(options) {}

void PageOutputs::OnRetrace(const platform::OfflineMachine::Retrace& retrace) {
    seenRetrace_ = true;
    if (options_.hashes) {
        hashLines_ += platform::FrameHashLine(retrace);
        hashLines_ += '\n';
    }
    if (!options_.frames) return;
    // Only a changed picture goes to the page: it stays on the canvas.
    const bool same = !lastVideo_.empty() && retrace.dac == lastDac_ &&
                      std::equal(lastVideo_.begin(), lastVideo_.end(), retrace.video);
    if (same) return;
    lastVideo_.assign(retrace.video, retrace.video + platform::FrameBytes);
    lastDac_ = retrace.dac;
    FrameToRgba(retrace.video, retrace.dac, rgba_);
    ShowFrame(retrace.sample, rgba_.data());
}

void PageOutputs::OnAudio(std::span<const std::int16_t> interleaved) {
    if (!options_.sound) return;
    // The machine renders a stretch before its clock moves over it.
    if (sound_.empty()) soundStart_ = machine_.Now();
    sound_.insert(sound_.end(), interleaved.begin(), interleaved.end());
    if (sound_.size() >= 2 * SoundPieceFrames) Flush();
}

void PageOutputs::OnConsoleLine(std::string_view text) {
    if (options_.linesFromFirstRetrace && !seenRetrace_) return;
    lastConsoleLine_ = text;
    ShowConsoleLine(machine_.Now(), text);
}

void PageOutputs::Flush() {
    if (sound_.empty()) return;
    PlaySound(soundStart_, sound_.data(), sound_.size() / 2);
    sound_.clear();
}

void PageOutputs::Finish() {
    Flush();
    if (options_.hashes) ReportFrameHashes(hashLines_);
}

void ShowShotFrame(const platform::OfflineMachine::Retrace& retrace) {
    std::vector<std::uint8_t> rgba;
    FrameToRgba(retrace.video, retrace.dac, rgba);
    ShowFrame(retrace.sample, rgba.data());
}

}  // namespace qelth::web
