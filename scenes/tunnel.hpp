// The tunnel scene's pieces, open to tests and benchmarks: the chirp and warp
// tables, the palette, one frame of the net and the motion of its phases.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace qelth::scenes {

struct TunnelTables {
    // ChirpTab[j] = Round(100 cos((j + 1)^2 / (900 pi))) for j = 0..640.
    // The first lookup of a pixel can reach j = -3..-1; those read the
    // value of j = 0, held in three slots in front of the table.
    static constexpr int ChirpFirst = -3;
    static constexpr int ChirpLast = 640;
    // WarpTab[n] = Round(65535 sin(n pi / 128)) for n = -180..560.
    static constexpr int WarpFirst = -180;
    static constexpr int WarpLast = 560;

    std::array<std::int8_t, ChirpLast - ChirpFirst + 1> chirp{};
    std::array<std::int32_t, WarpLast - WarpFirst + 1> warp{};

    std::int8_t Chirp(int j) const { return chirp[j - ChirpFirst]; }
    std::int32_t Warp(int n) const { return warp[n - WarpFirst]; }
};

// Allocates and fills both tables, the warp table first.
std::unique_ptr<TunnelTables> BuildTunnelTables();

// DAC entry 0 black, then the symmetric palette: entry e shows
// k = min(e, 255 - e) as red Round(k / 4.047619047), green = blue =
// max(0, k - 81). PalR/PalG/PalB keep the rising half (entries 0..128).
void TunnelPalette();

// The three phases (0..255) and the shifts taken from them.
struct TunnelMotion {
    std::uint16_t phaseA = 0;
    std::uint16_t phaseB = 0;
    std::uint16_t phaseC = 0;
    std::int8_t shiftA = 0;
    std::int8_t shiftB = 0;
    std::int8_t shiftC = 0;
};

// The motion state of the show: 0 from program start, kept after the scene.
extern TunnelMotion TunnelState;

// The warp term of a table value: divided by 1024, rounded towards minus
// infinity, so it lies in -64..63.
inline int WarpTerm(std::int32_t value) {
    return value >> 10;
}

// Computes the window (columns 11..309, rows 10..188) of `frame` for the
// given motion; nothing outside the window is written.
void DrawTunnelFrame(std::uint8_t* frame, const TunnelTables& tables, const TunnelMotion& motion);
// The same, pixel by pixel: the reference for DrawTunnelFrame, which takes
// 16 x 16 tiles at once with SSE2.
void DrawTunnelFramePlain(std::uint8_t* frame, const TunnelTables& tables,
                          const TunnelMotion& motion);

// New shifts from the current phases, then the phases step on (+4, +7, +1,
// and a phase above 255 has 255 taken off).
void StepTunnelMotion(TunnelMotion& motion);

}  // namespace qelth::scenes
