// The title scene: a particle field drifts towards the viewer, each particle
// stamped as a plus into AuxScreen; 128 rays from the centre carry the
// marks' light outward into WorkScreen, and a blur turns the streaks into a
// glow. A blue ramp slides into the palette over the first two positions,
// the texts appear inverted in positions 2 to 4 and position 5 fades out.
#include "scenes/title.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

LightRays::LightRays(const RayTables& rays) : tables_(std::make_unique<Tables>()) {
    Tables& t = *tables_;
    t.longest = 0;
    for (int r = 1; r <= RayCount; ++r) {
        auto& offset = t.offset[r - 1];
        std::uint16_t n = 0;
        for (int s = 0; s < RaySteps; ++s) {
            const int x = rays.RayX(r)[s] + CentreX;
            const int y = rays.RayY(r)[s] + CentreY;
            if (x > 0 && x < 310 && y > 0 && y < 199) {
                offset[n++] = static_cast<std::uint16_t>(y * core::ScreenWidth + x);
            }
        }
        t.count[r - 1] = n;
        t.longest = std::max<int>(t.longest, n);
    }
    // Lanes by ray length, longest first (ties in ray order).
    std::array<int, RayCount> rayOfLane;
    std::array<int, RayCount> laneOfRay;
    for (int r = 0; r < RayCount; ++r) rayOfLane[r] = r;
    std::stable_sort(rayOfLane.begin(), rayOfLane.end(),
                     [&t](int a, int b) { return t.count[a] > t.count[b]; });
    for (int l = 0; l < RayCount; ++l) laneOfRay[rayOfLane[l]] = l;
    const auto centre = static_cast<std::uint16_t>(CentreY * core::ScreenWidth + CentreX);
    t.width.fill(0);
    for (int k = 0; k < t.longest; ++k) {
        int inside = 0;
        while (inside < RayCount && t.count[rayOfLane[inside]] > k) ++inside;
        t.width[k] = static_cast<std::uint8_t>((inside + 3) / 4 * 4);
        for (int l = 0; l < t.width[k]; ++l) {
            const int r = rayOfLane[l];
            t.gather.push_back(k < t.count[r] ? t.offset[r][k] : centre);
        }
    }
    // From the last write backwards: a step's write is final unless a later
    // step or ray writes the same pixel.
    std::vector<bool> written(core::FrameBytes, false);
    for (int r = RayCount - 1; r >= 0; --r) {
        for (int k = t.count[r] - 1; k >= 0; --k) {
            const std::uint16_t at = t.offset[r][k];
            if (!written[at])
                t.finals.push_back(std::uint32_t{at} << 16 |
                                   static_cast<std::uint32_t>(k * RayCount + laneOfRay[r]));
            written[at] = true;
        }
    }
    // Each pixel is written once, so the writes may go in frame order.
    std::sort(t.finals.begin(), t.finals.end());
    // Steps past a ray's end are followed as well and never written; they
    // start defined.
    t.staged.fill(0);
}

void LightRays::Cast(const std::uint8_t* light, std::uint8_t* frame) {
#if defined(__SSE2__)
    Cast(light, frame, Chains::Sse2);
#else
    Cast(light, frame, Chains::Plain);
#endif
}

void LightRays::CastPortable(const std::uint8_t* light, std::uint8_t* frame) {
    Cast(light, frame, Chains::Plain);
}

void LightRays::Cast(const std::uint8_t* light, std::uint8_t* frame, Chains chains) {
    Tables& t = *tables_;
    const std::uint8_t centre = light[CentreY * core::ScreenWidth + CentreX];
    auto next = [](int brightness, int v) {
        return v >= brightness ? v : std::max(brightness - 2, 0);
    };
    if (light == frame) {
        // Each ray reads what the rays before it wrote: one after the other.
        for (int r = 0; r < RayCount; ++r) {
            const std::uint16_t* offset = t.offset[r].data();
            int brightness = centre;
            for (int k = 0; k < t.count[r]; ++k) {
                brightness = next(brightness, light[offset[k]]);
                frame[offset[k]] = static_cast<std::uint8_t>(brightness);
            }
        }
        return;
    }
    // The rays read only `light`, so each one's brightness chain depends only
    // on the light under its steps. In three passes: the light under every
    // step, step by step; the chains of all rays a step at a time; the final
    // write to each pixel (a later step or ray would overwrite the others,
    // so only those are made, and in any order).
    std::uint8_t* staged = t.staged.data();
    const std::uint16_t* gather = t.gather.data();
    for (int k = 0; k < t.longest; ++k) {
        std::uint8_t* row = staged + k * RayCount;
        const int width = t.width[k];
        if constexpr (std::endian::native == std::endian::little) {
            // Four lanes at a time: their offsets in one load, their light
            // in one store.
            for (int l = 0; l < width; l += 4, gather += 4) {
                std::uint64_t at;
                std::memcpy(&at, gather, sizeof at);
                const std::uint32_t four = std::uint32_t{light[at & 0xFFFF]} |
                                           std::uint32_t{light[(at >> 16) & 0xFFFF]} << 8 |
                                           std::uint32_t{light[(at >> 32) & 0xFFFF]} << 16 |
                                           std::uint32_t{light[at >> 48]} << 24;
                std::memcpy(row + l, &four, sizeof four);
            }
        } else {
            for (int l = 0; l < width; ++l) row[l] = light[*gather++];
        }
    }
    if (chains == Chains::Sse2) {
#if defined(__SSE2__)
        // Sixteen chains to a register, eight registers side by side: in
        // unsigned bytes, v >= b is max(v, b) == v and max(b - 2, 0) the
        // saturating subtraction.
        constexpr int Lanes = 16;
        constexpr int Registers = RayCount / Lanes;
        static_assert(RayCount % Lanes == 0);
        __m128i brightness[Registers];
        for (__m128i& b : brightness) b = _mm_set1_epi8(static_cast<char>(centre));
        const __m128i two = _mm_set1_epi8(2);
        for (int k = 0; k < t.longest; ++k) {
            auto* row = reinterpret_cast<__m128i*>(staged + k * RayCount);
            for (int j = 0; j < Registers; ++j) {
                const __m128i v = _mm_load_si128(row + j);
                const __m128i& b = brightness[j];
                const __m128i rises = _mm_cmpeq_epi8(_mm_max_epu8(v, b), v);
                brightness[j] = _mm_or_si128(_mm_and_si128(rises, v),
                                             _mm_andnot_si128(rises, _mm_subs_epu8(b, two)));
                _mm_store_si128(row + j, brightness[j]);
            }
        }
#endif
    } else {
        std::array<std::uint8_t, RayCount> brightness;
        brightness.fill(centre);
        for (int k = 0; k < t.longest; ++k) {
            std::uint8_t* row = staged + k * RayCount;
            for (int l = 0; l < RayCount; ++l) {
                brightness[l] = static_cast<std::uint8_t>(next(brightness[l], row[l]));
                row[l] = brightness[l];
            }
        }
    }
    // Each write's two indices in one load.
    for (const std::uint32_t w : t.finals) frame[w >> 16] = staged[w & 0xFFFF];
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
    ProjectRigidWithPlusMarks(*field_, core::AuxScreen);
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
