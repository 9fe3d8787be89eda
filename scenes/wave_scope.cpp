// Wave scope scene: the sum of three sliding waves drawn as a line in colour
// 255 each frame, and SmearUp lifting and spreading every curve drawn so far
// into a rising blue glow. Through the scene's second pattern the palette
// dims one step per row, down to nearly black.
#include "scenes/wave_scope.hpp"

#include <cmath>
#include <numbers>

#include "core/extended.hpp"
#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "scenes/palette_steps.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {

std::int16_t DimRow = 0;

namespace {
constexpr std::uint16_t StartRowLimit = 10;
constexpr std::uint16_t SceneLength = 126;  // to row 62 of the following pattern
constexpr std::uint16_t PatternRows = 64;
}  // namespace

WaveTables BuildWaveTables() {
    const core::Extended Pi = core::ExtendedPi;
    WaveTables t;
    for (int i = 0; i < 256; ++i) {
        t.wave1[i] = static_cast<std::uint8_t>(core::Round(50 * core::Sin(2 * i * Pi / 255)) + 99);
        t.wave2[i] = static_cast<std::int8_t>(core::Round(10 * core::Cos(4 * i * Pi / 128)));
        t.wave3[i] = static_cast<std::int8_t>(
            core::Round(25 * core::Cos((2 * i / core::Extended(255)) * Pi)));
    }
    return t;
}

void WaveScopePalette() {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    for (int k = 1; k <= 255; ++k) {
        core::PalR[k] = r;
        core::PalG[k] = g;
        core::PalB[k] = static_cast<std::uint8_t>(core::Round(k / core::Extended(4.047619047L)));
        if (k > 180 && r < 62) ++r;
        if (k > 200 && g < 62) ++g;
        gfx::SetDacColor(static_cast<std::uint8_t>(k), core::PalR[k], core::PalG[k], core::PalB[k]);
    }
}

void DrawWaveCurve(std::uint8_t* frame, const WaveTables& tables, std::uint16_t phase1,
                   std::int16_t phase2, std::uint16_t phase3) {
    for (int x = 1; x < 320; ++x) {
        const int y = tables.wave2[WaveIndex(x, phase2)] + tables.wave1[WaveIndex(x, phase1)] +
                      tables.wave3[WaveIndex(x, phase3)];
        frame[y * 320 + x] = 255;
    }
}

void WaveScopeScene() {
    using music::PlayInfo;
    std::uint8_t* const work = core::WorkScreen;

    core::ClearScreen(work);
    gfx::CopyScreen(work, 0, gfx::WholeFrame);
    const WaveTables tables = BuildWaveTables();
    WaveScopePalette();
    std::uint16_t phase1 = 250;
    std::int16_t phase2 = 1000;
    std::uint16_t phase3 = 300;
    core::FrameCount.store(0, std::memory_order_relaxed);

    music::UpdatePlayInfo();
    while (PlayInfo.Row > StartRowLimit) music::UpdatePlayInfo();
    music::SceneStart = static_cast<std::uint16_t>(PlayInfo.Position * PatternRows);
    const auto end = static_cast<std::uint16_t>(music::SceneStart + SceneLength);
    const auto secondPattern = static_cast<std::uint16_t>(music::SceneStart + PatternRows);

    // The end mark is tested before each read, so the read that reaches it
    // still draws its frame; it takes no dimming step, so the second
    // pattern's steps fall on rows 1..61 and leave the brightest entry at
    // (1, 0, 2) when every row is seen.
    while (music::SongTime() < end) {
        music::UpdatePlayInfo();
        DrawWaveCurve(work, tables, phase1, phase2, phase3);

        // The waves slide with the retrace count, whatever the drawing rate.
        const std::uint16_t frames = core::FrameCount.load(std::memory_order_relaxed);
        phase1 = static_cast<std::uint16_t>((frames / 2) % 255);
        phase2 = static_cast<std::int16_t>(-(frames % 255));
        phase3 = static_cast<std::uint16_t>(static_cast<std::uint16_t>(2 * frames) % 255);

        gfx::SmearUp(work);
        gfx::CopyScreen(work, 0, gfx::WholeFrame);

        const auto patternStart = static_cast<std::uint16_t>(PlayInfo.Position * PatternRows);
        if (PlayInfo.Row != DimRow && patternStart == secondPattern && music::SongTime() < end) {
            DimRow = static_cast<std::int16_t>(PlayInfo.Row);
            StepPaletteTowardsBlack(1, 255, SendToDac::Yes);
        }
        if (core::KeyDown[core::EscMakeCode].load(std::memory_order_relaxed) == 1) return;
    }
}

}  // namespace qelth::scenes
