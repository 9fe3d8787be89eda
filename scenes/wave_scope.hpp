// The wave scope scene's pieces, open to tests and benchmarks: the three
// wave tables, the palette, one curve, and the row mark of the dimming.
#pragma once

#include <array>
#include <cstdint>

namespace qelth::scenes {

struct WaveTables {
    std::array<std::uint8_t, 256> wave1{};  // 50 sin(2i pi / 255) + 99: 49..149
    std::array<std::int8_t, 256> wave2{};   // 10 cos(4i pi / 128): -10..10
    std::array<std::int8_t, 256> wave3{};   // 25 cos(2i pi / 255): -25..25
};

WaveTables BuildWaveTables();

// Palette entries 1..255 into PalR/PalG/PalB and the DAC: a blue ramp that
// turns violet above 181 and nearly white at the top. Entry 0 is left alone.
void WaveScopePalette();

// Table index of column x under a phase: x + phase as an unsigned 16-bit
// value (a negative sum wraps to 65536 + sum), then the remainder by 255.
inline std::uint16_t WaveIndex(int x, int phase) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(x + phase) % 255);
}

// Sets one pixel of colour 255 in each column 1..319 of `frame`, at the
// height of the three waves' sum under the given phases.
void DrawWaveCurve(std::uint8_t* frame, const WaveTables& tables, std::uint16_t phase1,
                   std::int16_t phase2, std::uint16_t phase3);

// The row at which the last dimming step was taken: 0 from program start,
// never reset by the scene.
extern std::int16_t DimRow;

}  // namespace qelth::scenes
