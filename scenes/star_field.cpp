// The star field scene: 1400 dots fly towards the viewer, each turned by an
// angle that follows its depth, so the field spirals; the dots are never
// erased and the blur drags them out into glowing trails. It starts white,
// fades into its ramp and fades part of the way out over its last rows.
#include "scenes/star_field.hpp"

#include "core/extended.hpp"
#include "core/keyboard.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "gfx/vga.hpp"
#include "scenes/palette_steps.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {

constexpr std::uint16_t StarParticles = 1400;
constexpr std::int16_t WrapDepth = 5;
constexpr std::uint16_t StartRowLimit = 20;
constexpr std::uint16_t FadeOutFrom = 192;
constexpr std::uint16_t SceneRows = 247;
constexpr std::uint32_t FadeInFrames = 63;

void SetDacFromPalette(int k) {
    gfx::SetDacColor(static_cast<std::uint8_t>(k), core::PalR[k], core::PalG[k], core::PalB[k]);
}

// Every component above its target one step nearer to it.
void FadeTowardsTargets() {
    for (int k = 0; k < 256; ++k) {
        if (core::PalR[k] > core::FadeR[k]) --core::PalR[k];
        if (core::PalG[k] > core::FadeG[k]) --core::PalG[k];
        if (core::PalB[k] > core::FadeB[k]) --core::PalB[k];
        SetDacFromPalette(k);
    }
}

}  // namespace

void StarPalette() {
    int green = 0;
    int blue = 0;
    for (int k = 0; k < 256; ++k) {
        const core::Extended level = k;
        core::FadeR[k] = static_cast<std::uint8_t>(core::Round(level / 4.047619047L));
        core::FadeG[k] = static_cast<std::uint8_t>(green + core::Round(level / 32.0L));
        core::FadeB[k] = static_cast<std::uint8_t>(blue);
        core::PalR[k] = core::PalG[k] = core::PalB[k] = 63;
        gfx::SetDacColor(static_cast<std::uint8_t>(k), 63, 63, 63);
        if (k > 180 && blue < 62) ++blue;
        if (k > 200 && green < 62) ++green;
    }
}

StarFrames::StarFrames() : field_(std::make_unique<ParticleField>()) {
    field_->PartCount = StarParticles;
    CreateParticles(*field_);
    field_->PartAngle = 254;
    field_->PartShift = 6;
}

void StarFrames::Draw(const music::PlayInfoRecord& info, std::uint16_t sceneStart) {
    if (fadeFrames_ < FadeInFrames) FadeTowardsTargets();
    const auto songTime = static_cast<std::uint16_t>(info.Position * 64 + info.Row);
    // Steps fall on rows 1..54 of the fade-out position, never on the read
    // that reaches the end mark: at most 54 steps, which leave the brightest
    // entry at (9, 8, 8) when every row is seen.
    const bool fadingOut = songTime >= static_cast<std::uint16_t>(sceneStart + FadeOutFrom) &&
                           songTime < static_cast<std::uint16_t>(sceneStart + SceneRows);
    if (fadingOut && info.Row != lastRow_) {
        StepPaletteTowardsBlack(0, 255, SendToDac::Yes);
        lastRow_ = static_cast<std::uint8_t>(info.Row);
    }
    ProjectTwist(*field_);
    DrawDots(*field_, core::WorkScreen);
    MoveParticles(*field_, WrapDepth);
    gfx::BlurFade(core::WorkScreen);
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    ++field_->PartAngle;
    ++fadeFrames_;
}

void StarFieldScene() {
    StarFrames frames;
    core::ClearScreen(core::WorkScreen);
    // From here until the first frame is copied the screen shows white.
    StarPalette();

    // The first test reads what the previous scene last read.
    while (music::PlayInfo.Row > StartRowLimit) music::UpdatePlayInfo();
    music::SceneStart = static_cast<std::uint16_t>(music::PlayInfo.Position * 64);

    const auto end = static_cast<std::uint16_t>(music::SceneStart + SceneRows);
    // This scene sees ESC on the keyboard port, not through KeyDown.
    // The end mark is tested before each read, so the read that reaches it
    // still draws its frame (without a fade-out step) and the next test leaves.
    while (music::SongTime() < end && !core::EscOnKeyboardPort()) {
        music::UpdatePlayInfo();
        frames.Draw(music::PlayInfo, music::SceneStart);
    }
}

}  // namespace qelth::scenes
