// One loaded S3M module, played by libopenmpt: the player behind the
// sound-library stand-in. Render and Position run on the audio side only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.hpp"

namespace openmpt {
class module_ext;
}

namespace qelth::music {

class ModulePlayer final : public platform::SongSource {
  public:
    // Loads an S3M module from its file bytes; throws std::runtime_error with
    // a readable reason when libopenmpt cannot load it as S3M.
    // `interpolationTaps` is how many samples the resampler interpolates
    // over: 1 (none, the cheapest), 2, 4 (cubic, the default here) or 8. It
    // is set once, here: each change makes libopenmpt compute its filter
    // tables again (milliseconds).
    explicit ModulePlayer(std::span<const std::uint8_t> fileBytes, int interpolationTaps = 4);
    ~ModulePlayer() override;

    // Channels as the S3M header declares them: the last enabled channel
    // setting + 1.
    int Channels() const { return channels_; }
    // Warnings libopenmpt logged while loading (empty for a clean module).
    const std::string& LoadWarnings() const { return warnings_; }
    double DurationSeconds() const;
    // Song time of what has been rendered so far.
    double PositionSeconds() const;
    // Entries of the order list.
    int Orders() const;

    // A muted channel still plays its notes and effects, tick by tick, but
    // adds nothing to the mix (and costs next to nothing to render).
    void MuteChannels(bool muted);

    // Where Start begins: order 0, row 0 unless set (a show that starts at a
    // later scene). With `seconds` (the song time a full run has reached
    // there, at or after the start of that row) playback starts that far
    // into the row. Set it before the module plays.
    // With `leadIn` seconds, playback starts at the row that plays that much
    // before (the player's own seek there) and renders on to `seconds`.
    void SetStartPosition(platform::PlayPosition start, double seconds = -1.0,
                          double leadIn = 0.0) {
        start_ = start;
        startSeconds_ = seconds;
        leadIn_ = leadIn;
    }
    // From the start position, looping to order 0 at the song's end, forever.
    void Start();

    void Render(std::int16_t* interleaved, std::size_t frames) override;
    platform::PlayPosition Position() const override { return position_; }

  private:
    std::unique_ptr<openmpt::module_ext> module_;
    int channels_ = 0;
    std::string warnings_;
    platform::PlayPosition position_{};
    platform::PlayPosition start_{};
    double startSeconds_ = -1.0;
    double leadIn_ = 0.0;
    bool muted_ = false;
    std::vector<float> silence_;  // what a muted render writes, unheard
};

// Channel count from an S3M header (at least 0x60 bytes): index of the last
// channel setting that is enabled (below 128) + 1; 0 when none is.
int S3mChannelCount(std::span<const std::uint8_t> header);

}  // namespace qelth::music
