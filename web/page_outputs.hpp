// What a run of the show sends to the page: the sound, the frames with their
// music time, the console lines, and for checks the per-retrace fingerprints
// or the one frame at a chosen song time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/offline_machine.hpp"
#include "platform/song_time.hpp"

namespace qelth::web {

class PageOutputs final : public platform::OfflineMachine::Observer {
  public:
    struct Options {
        bool sound = false;   // send the rendered sound
        bool frames = false;  // send every changed frame
        bool hashes = false;  // collect a fingerprint line per retrace
        // Console lines only from the first retrace on: a run after a seek
        // says again what the show's start said, which the page has shown.
        bool linesFromFirstRetrace = false;
    };
    PageOutputs(const platform::OfflineMachine& machine, Options options);

    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;
    void OnAudio(std::span<const std::int16_t> interleaved) override;
    void OnConsoleLine(std::string_view text) override;

    // Sends the sound held back so far.
    void Flush();
    // After the show: sends the rest, and the fingerprint list.
    void Finish();
    const std::string& LastConsoleLine() const { return lastConsoleLine_; }

  private:
    const platform::OfflineMachine& machine_;
    Options options_;
    std::vector<std::int16_t> sound_;
    std::int64_t soundStart_ = 0;  // the music time of sound_'s first frame
    std::vector<std::uint8_t> lastVideo_;
    platform::DacTable lastDac_{};
    std::vector<std::uint8_t> rgba_;
    std::string hashLines_;
    std::string lastConsoleLine_;
    bool seenRetrace_ = false;
};

// A frame as RGBA for a canvas: FrameToRgb with an opaque alpha.
void FrameToRgba(const std::uint8_t* video, const platform::DacTable& dac,
                 std::vector<std::uint8_t>& rgba);

// ?shot=AT: shows the frame of `retrace` on the page's canvas.
void ShowShotFrame(const platform::OfflineMachine::Retrace& retrace);

}  // namespace qelth::web
