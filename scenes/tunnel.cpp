// Tunnel scene: a window of the screen recomputed pixel by pixel each frame
// from two chirp lookups whose indices are warped by sine waves. The wrap of
// their sum round the symmetric palette draws the pale lines of a swaying
// net of dark red cells.
#include "scenes/tunnel.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "core/extended.hpp"
#include "core/keyboard.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The chirp indices of a frame: the first lookup's warp follows the row and
// the second's the column, so both are taken once per row and once per
// column, folded together with the frame's shifts.
struct ChirpIndices {
    std::array<int, Rows> row;     // chirp index of the first lookup at column 0
    std::array<int, Columns> col;  // chirp index of the second lookup at row 0
};

ChirpIndices IndicesFor(const TunnelTables& tables, const TunnelMotion& motion) {
    ChirpIndices indices;
    for (int y = FirstRow; y <= LastRow; ++y) {
        const int warp = WarpTerm(tables.Warp(y + motion.phaseB - motion.shiftB));
        indices.row[y - FirstRow] = motion.shiftA + 100 + warp;
    }
    for (int x = FirstColumn; x <= LastColumn; ++x) {
        const int warp = WarpTerm(tables.Warp(x + motion.shiftA + 90));
        indices.col[x - FirstColumn] = 140 - motion.shiftC + warp;
    }
    return indices;
}

// Columns [from, to) of window row `r`, pixel by pixel.
void DrawRowPart(std::uint8_t* frame, const std::int8_t* chirp, const ChirpIndices& indices, int r,
                 int from, int to) {
    const int y = FirstRow + r;
    std::uint8_t* out = frame + core::RowOfs[y] + FirstColumn;
    const std::int8_t* aRow = chirp + indices.row[r] + FirstColumn;
    const std::int8_t* bRow = chirp + y;
    for (int i = from; i < to; ++i) {
        const int a = aRow[i];
        const int b = bRow[indices.col[i]];
        out[i] = static_cast<std::uint8_t>(a + b + 140);
    }
}

#if defined(__SSE2__)
// Transposes a 16 x 16 byte tile: four rounds of pairing row i with row
// i + 8 interleave every row's bytes into place.
void Transpose16(__m128i (&rows)[16]) {
    for (int round = 0; round < 4; ++round) {
        __m128i paired[16];
        for (int i = 0; i < 8; ++i) {
            paired[2 * i] = _mm_unpacklo_epi8(rows[i], rows[i + 8]);
            paired[2 * i + 1] = _mm_unpackhi_epi8(rows[i], rows[i + 8]);
        }
        std::copy(std::begin(paired), std::end(paired), std::begin(rows));
    }
}
#endif

}  // namespace

void DrawTunnelFramePlain(std::uint8_t* frame, const TunnelTables& tables,
                          const TunnelMotion& motion) {
    const ChirpIndices indices = IndicesFor(tables, motion);
    const std::int8_t* chirp = tables.chirp.data() - TunnelTables::ChirpFirst;
    for (int r = 0; r < Rows; ++r) DrawRowPart(frame, chirp, indices, r, 0, Columns);
}

void DrawTunnelFrame(std::uint8_t* frame, const TunnelTables& tables, const TunnelMotion& motion) {
#if defined(__SSE2__)
    // The second lookup of column x at row y reads chirp[y + col[x]]: down a
    // column its values lie side by side in the table. So a 16 x 16 tile
    // takes sixteen column loads of sixteen rows each, transposed into rows,
    // and the first lookup's row (side by side across the row) is added.
    const ChirpIndices indices = IndicesFor(tables, motion);
    const std::int8_t* chirp = tables.chirp.data() - TunnelTables::ChirpFirst;
    constexpr int Tile = 16;
    const __m128i base = _mm_set1_epi8(static_cast<char>(140));
    int r0 = 0;
    for (; r0 + Tile <= Rows; r0 += Tile) {
        int i0 = 0;
        for (; i0 + Tile <= Columns; i0 += Tile) {
            __m128i tile[Tile];
            for (int c = 0; c < Tile; ++c) {
                const std::int8_t* down = chirp + FirstRow + r0 + indices.col[i0 + c];
                tile[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(down));
            }
            Transpose16(tile);
            for (int r = 0; r < Tile; ++r) {
                const std::int8_t* aRow = chirp + indices.row[r0 + r] + FirstColumn + i0;
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aRow));
                const __m128i sum = _mm_add_epi8(_mm_add_epi8(a, tile[r]), base);
                std::uint8_t* out = frame + core::RowOfs[FirstRow + r0 + r] + FirstColumn + i0;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sum);
            }
        }
        for (int r = r0; r < r0 + Tile; ++r) DrawRowPart(frame, chirp, indices, r, i0, Columns);
    }
    for (int r = r0; r < Rows; ++r) DrawRowPart(frame, chirp, indices, r, 0, Columns);
#else
    DrawTunnelFramePlain(frame, tables, motion);
#endif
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
