// The star field scene's pieces, open to its tests and benchmark.
// StarFieldScene itself is in scenes/scenes.hpp.
#pragma once

#include <cstdint>
#include <memory>

#include "music/play_info.hpp"
#include "scenes/particles.hpp"

namespace qelth::scenes {

// The black-to-red-to-white target ramp into FadeR/FadeG/FadeB, and the
// whole palette (PalR/PalG/PalB and the DAC) to white.
void StarPalette();

// What the star field obtains when it starts (1400 particles twisted by
// depth) and the drawing of one frame after its play-position read.
class StarFrames {
  public:
    StarFrames();

    // One frame at `info` in a scene that started at song time `sceneStart`:
    // the fade-in step (first 63 frames), the fade-out step (once per new row
    // from sceneStart + 192, before sceneStart + 247), the dots, their move, the
    // blur and the copy.
    void Draw(const music::PlayInfoRecord& info, std::uint16_t sceneStart);

    ParticleField& Field() { return *field_; }
    std::uint32_t FadeFrames() const { return fadeFrames_; }

  private:
    std::unique_ptr<ParticleField> field_;
    std::uint32_t fadeFrames_ = 0;
    std::uint8_t lastRow_ = 0;
};

}  // namespace qelth::scenes
