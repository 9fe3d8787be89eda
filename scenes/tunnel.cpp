// Tunnel scene: a window of the screen recomputed pixel by pixel each frame
// from two chirp lookups whose indices are warped by sine waves. The wrap of
// their sum round the symmetric palette draws the pale lines of a swaying
// net of dark red cells.
#include "scenes/tunnel.hpp"

#include <cmath>
#include <numbers>

#include "core/extended.hpp"
#include "core/keyboard.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {

TunnelMotion TunnelState{};

namespace {
constexpr int FirstColumn = 11;
constexpr int LastColumn = 309;
constexpr int FirstRow = 10;
constexpr int LastRow = 188;
constexpr int Columns = LastColumn - FirstColumn + 1;
constexpr int Rows = LastRow - FirstRow + 1;

constexpr std::uint16_t StartRowLimit = 20;
constexpr std::uint16_t SceneLength = 124;  // to row 60 of the following pattern
constexpr std::uint16_t PatternRows = 64;

std::uint16_t StepPhase(std::uint16_t phase, int step) {
    int next = phase + step;
    if (next > 255) next -= 255;
    return static_cast<std::uint16_t>(next);
}
}  // namespace

std::unique_ptr<TunnelTables> BuildTunnelTables() {
    const core::Extended Pi = core::ExtendedPi;
    auto tables = std::make_unique<TunnelTables>();
    for (int n = TunnelTables::WarpFirst; n <= TunnelTables::WarpLast; ++n) {
        tables->warp[n - TunnelTables::WarpFirst] = core::Round(65535 * core::Sin(n * Pi / 128));
    }
    for (int j = 0; j <= TunnelTables::ChirpLast; ++j) {
        const core::Extended step = j + 1;
        tables->chirp[j - TunnelTables::ChirpFirst] =
            static_cast<std::int8_t>(core::Round(100 * core::Cos((step / 10) * (step / Pi / 90))));
    }
    for (int j = TunnelTables::ChirpFirst; j < 0; ++j) {
        tables->chirp[j - TunnelTables::ChirpFirst] = tables->Chirp(0);
    }
    return tables;
}

void TunnelPalette() {
    gfx::SetDacColor(0, 0, 0, 0);
    std::uint8_t g = 0;
    for (int k = 1; k <= 128; ++k) {
        core::PalR[k] = static_cast<std::uint8_t>(core::Round(k / core::Extended(4.047619047L)));
        core::PalG[k] = core::PalB[k] = g;
        gfx::SetDacColor(static_cast<std::uint8_t>(k), core::PalR[k], core::PalG[k], core::PalB[k]);
        if (k > 80) ++g;
    }
    // The falling half mirrors it from entry 255 down to 128, so pixel
    // values that wrap from 255 to 0 change colour smoothly.
    g = 0;
    for (int k = 0; k <= 127; ++k) {
        core::PalR[k] = static_cast<std::uint8_t>(core::Round(k / core::Extended(4.047619047L)));
        core::PalG[k] = core::PalB[k] = g;
        gfx::SetDacColor(static_cast<std::uint8_t>(255 - k), core::PalR[k], core::PalG[k],
                         core::PalB[k]);
        if (k > 80) ++g;
    }
}

void DrawTunnelFrame(std::uint8_t* frame, const TunnelTables& tables, const TunnelMotion& motion) {
    // The first lookup's warp follows the row and the second's the column,
    // so both are taken once per row and once per column, folded together
    // with the frame's shifts into the chirp indices.
    std::array<int, Rows> rowChirp;     // chirp index of the first lookup at column 0
    std::array<int, Columns> colChirp;  // chirp index of the second lookup at row 0
    for (int y = FirstRow; y <= LastRow; ++y) {
        const int warp = WarpTerm(tables.Warp(y + motion.phaseB - motion.shiftB));
        rowChirp[y - FirstRow] = motion.shiftA + 100 + warp;
    }
    for (int x = FirstColumn; x <= LastColumn; ++x) {
        const int warp = WarpTerm(tables.Warp(x + motion.shiftA + 90));
        colChirp[x - FirstColumn] = 140 - motion.shiftC + warp;
    }
    const std::int8_t* chirp = tables.chirp.data() - TunnelTables::ChirpFirst;
    for (int y = FirstRow; y <= LastRow; ++y) {
        std::uint8_t* line = frame + core::RowOfs[y];
        std::uint8_t* out = line + FirstColumn;
        const std::int8_t* aRow = chirp + rowChirp[y - FirstRow] + FirstColumn;
        const std::int8_t* bRow = chirp + y;
        for (int i = 0; i < Columns; ++i) {
            const int a = aRow[i];
            const int b = bRow[colChirp[i]];
            out[i] = static_cast<std::uint8_t>(a + b + 140);
        }
    }
}

void StepTunnelMotion(TunnelMotion& motion) {
    motion.shiftA = static_cast<std::int8_t>(
        core::Round(50 * static_cast<core::Extended>(core::CosTab[motion.phaseA])));
    motion.shiftB = static_cast<std::int8_t>(
        core::Round(25 * static_cast<core::Extended>(core::SinTab[motion.phaseB])));
    motion.shiftC = static_cast<std::int8_t>(
        core::Round(30 * static_cast<core::Extended>(core::SinTab[motion.phaseC])));
    motion.phaseA = StepPhase(motion.phaseA, 4);
    motion.phaseB = StepPhase(motion.phaseB, 7);
    motion.phaseC = StepPhase(motion.phaseC, 1);
}

void TunnelScene() {
    using music::PlayInfo;
    std::uint8_t* const work = core::WorkScreen;

    // The whole frame goes black once here: the frames below copy rows
    // 10..199 only, so rows 0..9 keep this black.
    core::ClearScreen(work);
    gfx::CopyScreen(work, 0, gfx::WholeFrame);
    const std::unique_ptr<TunnelTables> tables = BuildTunnelTables();
    TunnelPalette();

    // The first test sees the play position the previous scene read last.
    while (PlayInfo.Row > StartRowLimit) music::UpdatePlayInfo();
    music::SceneStart = static_cast<std::uint16_t>(PlayInfo.Position * PatternRows);
    const auto end = static_cast<std::uint16_t>(music::SceneStart + SceneLength);

    TunnelMotion& motion = TunnelState;
    while (music::SongTime() < end) {
        DrawTunnelFrame(work, *tables, motion);
        StepTunnelMotion(motion);
        gfx::CopyScreen(work, gfx::BelowTopRowsOffset, gfx::BelowTopRowsCount);
        music::UpdatePlayInfo();
        if (core::KeyDown[core::EscMakeCode].load(std::memory_order_relaxed) == 1) return;
    }
}

}  // namespace qelth::scenes
