// The greetings scene: one line at a time in gradient letters across the
// middle of the screen, with twenty soft light blobs swinging over it whose
// brightness adds up where they cross, saturating at the top colour.
#include "scenes/greetings.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/extended.hpp"
#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/text.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {

const std::array<std::string_view, GreetingCount> GreetingsTable = {
    "Greetz",   "in no order", "QUORVANE",  "MIRTHEX",  "ZELPHORA",  "BRANDOVIK", "OSKULATRIX",
    "TRIMVELD", "HAXOMERE",    "VULPENTRA", "GLIMRAKE", "NORBISQUE", "KWEDL",     "FENTRAVOXIUM",
};

namespace {

constexpr int TextRow = 100;
constexpr std::uint16_t SceneRows = 254;
constexpr int RestX = 145;
constexpr int RestY = 85;
constexpr std::uint8_t Saturation = 189;

}  // namespace

void BuildBlobTables(BlobTables& tables) {
    for (int x = 1; x <= BlobSize; ++x) {
        for (int y = 0; y < BlobSize; ++y) {
            const core::Extended dx = 15 - x;
            const core::Extended dy = 15 - y;
            const std::int32_t d = core::Round(core::Sqrt(dx * dx + dy * dy));
            tables.shape[y * BlobSize + x - 1] = static_cast<std::uint8_t>(std::max(66 - 5 * d, 0));
        }
    }
    for (int b = 1; b <= BlobCount; ++b) {
        const core::Extended angle = b;
        std::int32_t vx = core::Round(14.0L * core::Cos(18.0L * angle));
        std::int32_t vy = core::Round(8.0L * core::Sin(18.0L * angle));
        auto px = static_cast<std::int16_t>(core::Round(40.0L * core::Cos(angle)) + RestX);
        auto py = static_cast<std::int16_t>(core::Round(40.0L * core::Sin(angle)) + RestY);
        BlobTables::Path& path = tables.paths[b - 1];
        for (int s = 0; s < BlobPathSteps; ++s) {
            if (px < RestX) ++vx;
            if (px > RestX) --vx;
            if (py < RestY) ++vy;
            if (py > RestY) --vy;
            px = static_cast<std::int16_t>(px + vx);
            py = static_cast<std::int16_t>(py + vy);
            path.x[s] = static_cast<std::uint16_t>(px);
            path.y[s] = static_cast<std::uint16_t>(py);
        }
    }
}

void GreetingsPalette() {
    for (int k = 0; k < 256; ++k) {
        const core::Extended level = k;
        core::PalR[k] = static_cast<std::uint8_t>(core::Round(level / 12.0L));
        core::PalG[k] = static_cast<std::uint8_t>(core::Round(level / 8.0L));
        core::PalB[k] = static_cast<std::uint8_t>(core::Round(level / 4.047619047L));
        gfx::SetDacColor(static_cast<std::uint8_t>(k), core::PalR[k], core::PalG[k], core::PalB[k]);
    }
}

std::uint16_t GreetIndex(std::uint16_t sceneStart, std::uint16_t position, std::uint16_t row) {
    const int first = sceneStart / 64;
    const int index = position > first ? ((position - first - 1) * 64 + row) / 16 + 2 : row / 32;
    // A frame that reads the position late can land past row 63 of the last
    // pattern; the table ends at its last entry.
    return static_cast<std::uint16_t>(std::min(index, GreetingCount - 1));
}

namespace {

// One blob, column by column as written; its pixels are all different, so
// the order inside a blob changes nothing.
void AddBlobPlain(const BlobTables& tables, int originX, int originY, std::uint8_t* frame) {
    for (int x = 1; x <= BlobSize; ++x) {
        for (int y = BlobSize - 1; y >= 1; --y) {
            const std::uint8_t value = tables.Shape(x, y);
            if (value <= 1) continue;
            std::uint8_t& q = frame[core::RowOfs[originY + y] + originX + x];
            q = q < Saturation ? static_cast<std::uint8_t>(q + value) : 255;
        }
    }
}

}  // namespace

void AddBlobsPlain(const BlobTables& tables, std::uint16_t step, std::uint8_t* frame) {
    for (int b = 1; b <= BlobCount; ++b) {
        AddBlobPlain(tables, tables.PathX(b, step), tables.PathY(b, step), frame);
    }
}

void AddBlobs(const BlobTables& tables, std::uint16_t step, std::uint8_t* frame) {
#if defined(__SSE2__)
    // A shape row is 30 columns: two 16-byte lanes, the last two bytes 0
    // (not drawn, so those two frame bytes are stored back unchanged).
    constexpr int Lanes = 32;
    static_assert(BlobSize <= Lanes);
    alignas(16) std::array<std::array<std::uint8_t, Lanes>, BlobSize> shape{};
    for (int y = 1; y < BlobSize; ++y) {
        for (int x = 1; x <= BlobSize; ++x) shape[y][x - 1] = tables.Shape(x, y);
    }
    const __m128i one = _mm_set1_epi8(1);
    const __m128i lastBelow = _mm_set1_epi8(static_cast<char>(Saturation - 1));
    for (int b = 1; b <= BlobCount; ++b) {
        const int originX = tables.PathX(b, step);
        const int originY = tables.PathY(b, step);
        // The lanes of the last row must end inside the frame.
        const int end = core::RowOfs[originY + BlobSize - 1] + originX + 1 + Lanes;
        if (end > static_cast<int>(core::FrameBytes)) {
            AddBlobPlain(tables, originX, originY, frame);
            continue;
        }
        for (int y = 1; y < BlobSize; ++y) {
            std::uint8_t* row = frame + core::RowOfs[originY + y] + originX + 1;
            for (int lane = 0; lane < Lanes; lane += 16) {
                const __m128i value =
                    _mm_load_si128(reinterpret_cast<const __m128i*>(shape[y].data() + lane));
                const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + lane));
                // Shape values are at most 66, so the signed compare is exact.
                const __m128i drawn = _mm_cmpgt_epi8(value, one);
                const __m128i below = _mm_cmpeq_epi8(_mm_max_epu8(q, lastBelow), lastBelow);
                // Below 189: q + value (wrapping as the byte store does); else 255.
                const __m128i sum = _mm_add_epi8(q, value);
                const __m128i result = _mm_or_si128(_mm_and_si128(below, sum),
                                                    _mm_andnot_si128(below, _mm_set1_epi8(-1)));
                const __m128i out =
                    _mm_or_si128(_mm_and_si128(drawn, result), _mm_andnot_si128(drawn, q));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + lane), out);
            }
        }
    }
#else
    AddBlobsPlain(tables, step, frame);
#endif
}

void DrawGreetingsFrame(const BlobTables& tables, std::uint16_t greetIndex, std::uint16_t step) {
    gfx::DrawTextGradient(core::WorkScreen, TextRow, GreetingsTable[greetIndex]);
    AddBlobs(tables, step, core::WorkScreen);
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    core::ClearScreen(core::WorkScreen);
}

void GreetingsScene() {
    const auto tables = std::make_unique<BlobTables>();
    core::ClearScreen(core::WorkScreen);
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);  // VideoMemory to black
    GreetingsPalette();
    BuildBlobTables(*tables);

    music::UpdatePlayInfo();
    gfx::SelectFont(6);
    while (music::PlayInfo.Row != 0) music::UpdatePlayInfo();
    music::SceneStart = static_cast<std::uint16_t>(music::PlayInfo.Position * 64);

    const auto end = static_cast<std::uint16_t>(music::SceneStart + SceneRows);
    while (music::SongTime() < end) {
        music::UpdatePlayInfo();
        const std::uint16_t index =
            GreetIndex(music::SceneStart, music::PlayInfo.Position, music::PlayInfo.Row);
        // FrameCount runs on from the wave scope scene; it is not reset here.
        const std::uint16_t step = BlobStep(core::FrameCount.load(std::memory_order_relaxed));
        DrawGreetingsFrame(*tables, index, step);
        if (core::KeyDown[core::EscMakeCode].load(std::memory_order_relaxed) == 1) return;
    }
}

}  // namespace qelth::scenes
