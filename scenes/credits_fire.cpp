// The credits fire scene: three credit pairs stand in white, softened once,
// then burn away into spreading, decaying grey smoke, two heat passes per
// shown frame, until the second order position after the scene began.
#include "scenes/credits_fire.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/extended.hpp"
#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/random.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "gfx/text.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "platform/machine.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {

const core::Extended GreyDivisor = core::Extended(255) / core::Extended(63);
constexpr int LastCell = 63999;
constexpr int Row = 320;

struct Credit {
    int x;
    int y;
    std::string_view text;
};

constexpr std::array<Credit, 6> Credits{{
    {30, 20, "Coding"},
    {40, 35, "Halvostin"},
    {30, 70, "Music"},
    {40, 85, "Quensel"},
    {30, 120, "Graphics"},
    {40, 135, "Fasseri"},
}};

// A neighbour cooler than the centre's heat c takes c less a fresh random
// 0..14, not below 0; one as hot or hotter is left alone and draws no
// number. `seed` is the generator state, kept local for the whole pass.
inline void Warm(std::uint8_t& neighbour, int c, std::uint32_t& seed) {
    if (neighbour < c) {
        const int warmed = c - core::RandomFrom(seed, 15);
        neighbour = static_cast<std::uint8_t>(warmed < 0 ? 0 : warmed);
    }
}

}  // namespace

void CreditsPalette() {
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(core::Round(i / GreyDivisor));
        core::PalR[i] = core::PalG[i] = core::PalB[i] = g;
        gfx::SetDacColor(static_cast<std::uint8_t>(i), g, g, g);
    }
}

void BurnStep() {
    std::uint8_t* heat = core::WorkScreen;
    std::uint32_t seed = core::RandSeed;
    for (int p = 1; p <= LastCell - 1; ++p) {
        const int c = heat[p];
        if (c == 0) {
            // Cold cells do nothing, and most of the frame is cold: eight
            // cold cells in a row are passed over at once (nothing changes
            // while they are passed, so this is the same as one by one).
            if (p + 8 <= LastCell) {
                std::uint64_t eight = 0;
                std::memcpy(&eight, heat + p, sizeof eight);
                if (eight == 0) p += 7;
            }
            continue;
        }
        if (p >= Row) Warm(heat[p - Row], c, seed);
        if (p + Row <= LastCell) Warm(heat[p + Row], c, seed);
        Warm(heat[p + 1], c, seed);
        Warm(heat[p - 1], c, seed);
        heat[p] = static_cast<std::uint8_t>(c > 3 ? c - 3 : 0);
    }
    core::RandSeed = seed;
}

void CreditsFireScene() {
    using music::PlayInfo;
    using music::SceneStart;

    CreditsPalette();
    gfx::SelectFont(6);
    for (const Credit& credit : Credits) {
        gfx::DrawTextSolid(core::WorkScreen, credit.x, credit.y, credit.text);
    }
    gfx::BlurFade(core::WorkScreen);
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    music::UpdatePlayInfo();
    SceneStart = PlayInfo.Position;

    const auto endPosition = static_cast<std::uint16_t>(SceneStart + 2);
    for (;;) {
        if (PlayInfo.Position >= endPosition && PlayInfo.Row <= 60) break;
        music::UpdatePlayInfo();
        core::LastFrame = core::FrameCount.load(std::memory_order_relaxed);
        while (core::FrameCount.load(std::memory_order_relaxed) == core::LastFrame) {
            platform::Hardware().Idle();
        }
        if (PlayInfo.Position != SceneStart) {
            const auto ticks = static_cast<std::uint16_t>(
                core::FrameCount.load(std::memory_order_relaxed) - core::LastFrame);
            for (int pass = 0; pass <= ticks; ++pass) BurnStep();
            gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        }
        if (core::KeyDown[1].load(std::memory_order_relaxed) == 1) break;
    }
}

}  // namespace qelth::scenes
