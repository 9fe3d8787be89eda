// The title scene's pieces, open to its tests and benchmark. TitleScene
// itself is in scenes/scenes.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "music/play_info.hpp"
#include "scenes/particles.hpp"
#include "scenes/ray_tables.hpp"

namespace qelth::scenes {

// Target ramp for colours 1..255 into FadeR/FadeG/FadeB (k / 32, k / 16 and
// k / 4.047619047, rounded, ties to even) and those DAC entries to black.
// Entry 0 of the targets and of the DAC is left alone.
void TitlePalette();

// One frame of the palette slide, for SlideLevel <= 256: colour j = 256 - c
// takes target SlideLevel + 1 - c for c = 1..SlideLevel (just c = 1 at
// level 0), so the ramp rises in from the top. Target 0 is black; target 256
// does not exist, and colour 255 keeps its value in that step.
void SlideTitlePalette(std::uint32_t slideLevel);

// The 128 light rays cast from the screen centre (160, 100). Each ray
// carries the brightest mark it has crossed in `light`, losing 2 per step
// where there is nothing brighter, and writes it into `frame` at each of its
// steps inside the window 0 < x < 310, 0 < y < 199. Later rays overwrite
// earlier ones; pixels on no ray keep their value.
class LightRays {
  public:
    explicit LightRays(const RayTables& rays);
    // With SSE2 the brightness chains of sixteen rays share a register.
    void Cast(const std::uint8_t* light, std::uint8_t* frame);
    // The same cast with each chain followed in plain C++ (the path where
    // there is no SSE2), open to the tests on every platform.
    void CastPortable(const std::uint8_t* light, std::uint8_t* frame);

  private:
    // A pixel's last write in a cast: the step's place in `staged` and the
    // frame offset.
    struct FinalWrite {
        std::uint16_t staged;
        std::uint16_t offset;
    };
    struct Tables {
        // Per ray, the frame offsets of its steps inside the window, in step order.
        std::array<std::array<std::uint16_t, RaySteps>, RayCount> offset;
        std::array<std::uint16_t, RayCount> count;
        int longest;  // the most steps any ray has inside the window
        // Step-major, as `staged`: the frame offset under step k of ray r,
        // steps past a ray's end reading the centre (their light is unused).
        std::vector<std::uint16_t> gather;
        // One per pixel on a ray, in frame order.
        std::vector<FinalWrite> finals;
        // Step-major scratch: step k of ray r at k * RayCount + r, first the
        // light under the step, then the ray's brightness there.
        alignas(16) std::array<std::uint8_t, RaySteps * RayCount> staged;
    };
    enum class Chains { Sse2, Plain };
    void Cast(const std::uint8_t* light, std::uint8_t* frame, Chains chains);

    std::unique_ptr<Tables> tables_;
};

// The inverted texts of an order position (2: the maker's name, 3:
// "PRESENTS", 4: the title); nothing at other positions.
void DrawTitleTexts(std::uint8_t* frame, std::uint16_t position);

// What the title scene obtains when it starts (2500 particles, the ray
// tables) and the drawing of one frame.
class TitleFrames {
  public:
    TitleFrames();

    // One frame at the play position `info`, from the particle marks to the
    // copy into VideoMemory and the clearing of AuxScreen.
    void Draw(const music::PlayInfoRecord& info);

    ParticleField& Field() { return *field_; }

  private:
    std::unique_ptr<ParticleField> field_;
    RayTables rays_;
    LightRays light_;
    std::uint32_t slideLevel_ = 0;
};

}  // namespace qelth::scenes
