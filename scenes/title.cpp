// The title scene: a particle field drifts towards the viewer, each particle
// stamped as a plus into AuxScreen; 128 rays from the centre carry the
// marks' light outward into WorkScreen, and a blur turns the streaks into a
// glow. A blue ramp slides into the palette over the first two positions,
// the texts appear inverted in positions 2 to 4 and position 5 fades out.
#include "scenes/title.hpp"

#include <algorithm>
#include <vector>

#include "core/extended.hpp"
#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "gfx/text.hpp"
#include "gfx/vga.hpp"
#include "scenes/palette_steps.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {

constexpr int CentreX = 160;
constexpr int CentreY = 100;
constexpr std::uint16_t TitleParticles = 2500;
constexpr std::int16_t WrapDepth = 250;
constexpr std::uint16_t FadeOutPosition = 5;
constexpr std::uint16_t EndRow = 62;
constexpr std::uint32_t LastSlideLevel = 256;

struct TitleText {
    std::uint16_t position;
    int x, y;
    std::string_view text;
};

constexpr TitleText TitleTexts[] = {
    {2, 88, 82, "VELMORA"},     {2, 88, 102, "DUSTANE"},    {3, 85, 92, "PRESENTS"},
    {4, 60, 85, "Vor Nal Ket"}, {4, 60, 100, "Zim Qelth?"},
};

}  // namespace

void TitlePalette() {
    for (int k = 1; k <= 255; ++k) {
        const core::Extended level = k;
        core::FadeR[k] = static_cast<std::uint8_t>(core::Round(level / 32.0L));
        core::FadeG[k] = static_cast<std::uint8_t>(core::Round(level / 16.0L));
        core::FadeB[k] = static_cast<std::uint8_t>(core::Round(level / 4.047619047L));
        gfx::SetDacColor(static_cast<std::uint8_t>(k), 0, 0, 0);
    }
}

void SlideTitlePalette(std::uint32_t slideLevel) {
    const std::uint32_t steps = std::max<std::uint32_t>(slideLevel, 1);
    for (std::uint32_t c = 1; c <= steps; ++c) {
        const std::uint32_t target = slideLevel + 1 - c;
        // Level 256 would give colour 255 the target past the ramp's end.
        if (target > 255) continue;
        const auto j = static_cast<std::uint8_t>(256 - c);
        // The ramp has no entry 0 of its own: that target is black.
        core::PalR[j] = target == 0 ? 0 : core::FadeR[target];
        core::PalG[j] = target == 0 ? 0 : core::FadeG[target];
        core::PalB[j] = target == 0 ? 0 : core::FadeB[target];
        gfx::SetDacColor(j, core::PalR[j], core::PalG[j], core::PalB[j]);
    }
}

LightRays::LightRays(const RayTables& rays) : offsets_(std::make_unique<Offsets>()) {
    for (int r = 1; r <= RayCount; ++r) {
        auto& offset = offsets_->offset[r - 1];
        std::uint16_t n = 0;
        for (int s = 0; s < RaySteps; ++s) {
            const int x = rays.RayX(r)[s] + CentreX;
            const int y = rays.RayY(r)[s] + CentreY;
            if (x > 0 && x < 310 && y > 0 && y < 199) {
                offset[n++] = static_cast<std::uint16_t>(y * core::ScreenWidth + x);
            }
        }
        offsets_->count[r - 1] = n;
    }
    // From the last write backwards: a step's write is final unless a later
    // step or ray writes the same pixel.
    std::vector<bool> written(core::FrameBytes, false);
    for (int r = RayCount - 1; r >= 0; --r) {
        for (int k = offsets_->count[r] - 1; k >= 0; --k) {
            const std::uint16_t at = offsets_->offset[r][k];
            offsets_->final[r][k] = !written[at];
            written[at] = true;
        }
    }
}

void LightRays::Cast(const std::uint8_t* light, std::uint8_t* frame) const {
    const std::uint8_t centre = light[CentreY * core::ScreenWidth + CentreX];
    auto next = [](int brightness, int v) {
        return v >= brightness ? v : std::max(brightness - 2, 0);
    };
    if (light == frame) {
        // Each ray reads what the rays before it wrote: one after the other.
        for (int r = 0; r < RayCount; ++r) {
            const std::uint16_t* offset = offsets_->offset[r].data();
            int brightness = centre;
            for (int k = 0; k < offsets_->count[r]; ++k) {
                brightness = next(brightness, light[offset[k]]);
                frame[offset[k]] = static_cast<std::uint8_t>(brightness);
            }
        }
        return;
    }
    // The rays read only `light`, so the brightness along four rays can be
    // followed side by side (four independent chains keep the processor
    // busy). Only the final write to each pixel is made (a later step or
    // ray would overwrite the others), so the order of writes is free.
    constexpr int Group = 4;
    static_assert(RayCount % Group == 0);
    for (int first = 0; first < RayCount; first += Group) {
        const std::uint16_t* offset[Group];
        const bool* final[Group];
        int count[Group];
        int brightness[Group];
        int common = RaySteps;
        for (int g = 0; g < Group; ++g) {
            offset[g] = offsets_->offset[first + g].data();
            final[g] = offsets_->final[first + g].data();
            count[g] = offsets_->count[first + g];
            brightness[g] = centre;
            common = std::min(common, count[g]);
        }
        auto step = [&](int g, int k) {
            brightness[g] = next(brightness[g], light[offset[g][k]]);
            if (final[g][k]) frame[offset[g][k]] = static_cast<std::uint8_t>(brightness[g]);
        };
        for (int k = 0; k < common; ++k) {
            for (int g = 0; g < Group; ++g) step(g, k);
        }
        for (int g = 0; g < Group; ++g) {
            for (int k = common; k < count[g]; ++k) step(g, k);
        }
    }
}

void DrawTitleTexts(std::uint8_t* frame, std::uint16_t position) {
    for (const TitleText& t : TitleTexts) {
        if (t.position == position) gfx::DrawTextXor(frame, t.x, t.y, t.text);
    }
}

TitleFrames::TitleFrames() : field_(std::make_unique<ParticleField>()), light_(rays_) {
    field_->PartCount = TitleParticles;
    CreateParticles(*field_);
    field_->PartAngle = 0;
    field_->PartShift = 6;
}

void TitleFrames::Draw(const music::PlayInfoRecord& info) {
    ProjectRigid(*field_);
    DrawPlusMarks(*field_, core::AuxScreen);
    MoveParticles(*field_, WrapDepth);
    // The angle for the next frame's projection.
    field_->PartAngle = static_cast<std::uint8_t>(core::FrameCount.load(std::memory_order_relaxed));
    slideLevel_ = static_cast<std::uint16_t>((info.Position * 64 + info.Row) * 2);

    light_.Cast(core::AuxScreen, core::WorkScreen);
    if (slideLevel_ <= LastSlideLevel) SlideTitlePalette(slideLevel_);
    if (info.Position == FadeOutPosition) StepPaletteTowardsBlack(0, 255, SendToDac::Yes);
    gfx::BlurFade(core::WorkScreen);
    DrawTitleTexts(core::WorkScreen, info.Position);
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    core::ClearScreen(core::AuxScreen);
}

void TitleScene() {
    TitleFrames frames;
    core::ClearScreen(core::WorkScreen);
    TitlePalette();
    gfx::SelectFont(6);
    core::FrameCount.store(0, std::memory_order_relaxed);

    // The title runs before anything has read the play position: its first
    // exit test and first frame take position 0, row 0.
    music::PlayInfoRecord info{};
    while (!(info.Position >= FadeOutPosition && info.Row >= EndRow)) {
        frames.Draw(info);
        if (core::KeyDown[core::EscMakeCode].load(std::memory_order_relaxed) == 1) return;
        music::UpdatePlayInfo();
        info = music::PlayInfo;
    }
}

}  // namespace qelth::scenes
