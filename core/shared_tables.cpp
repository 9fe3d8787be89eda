/*
 * Allocates the shared tables and both off-screen frames as one block, fills the computed tables,
 * then points the globals into it. The globals own nothing and are null outside the object's
 * lifetime. A second SharedTables would redirect them, and destroying either one clears them, so
 * keep one alive at a time.
 */
#include "core/shared_tables.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/extended.hpp"
#include "core/real48.hpp"

namespace qelth::core {

std::uint8_t* PalR = nullptr;
std::uint8_t* PalG = nullptr;
std::uint8_t* PalB = nullptr;
std::uint8_t* FadeR = nullptr;
std::uint8_t* FadeG = nullptr;
std::uint8_t* FadeB = nullptr;
std::uint8_t* Fade2R = nullptr;
std::uint8_t* Fade2G = nullptr;
std::uint8_t* Fade2B = nullptr;
std::int16_t* AbsTab = nullptr;
std::uint16_t* RowOfs = nullptr;
double* CosTab = nullptr;
double* SinTab = nullptr;
std::uint8_t* WorkScreen = nullptr;
std::uint8_t* AuxScreen = nullptr;

namespace {
// Entries 321 to 360 on either side can be indexed but stay 0, so AbsTab[340] reads 0.
constexpr int AbsTabReach = 360;
constexpr int AbsTabFilled = 320;
using Palette = std::array<std::uint8_t, 256>;
using Screen = std::array<std::uint8_t, FrameBytes + 1>;  // + the zero guard byte
}  // namespace

// Allocated in the order StartUp takes them; zero-initialised, so the target
// arrays (whose contents StartUp leaves undefined) start at 0 as well.
struct SharedTables::Storage {
    std::array<Palette, 9> palettes{};
    std::array<std::int16_t, 2 * AbsTabReach + 1> absTab{};
    std::array<std::uint16_t, ScreenHeight> rowOfs{};
    std::array<double, 256> cosTab{};
    std::array<double, 256> sinTab{};
    Screen workScreen{};
    Screen auxScreen{};
};

SharedTables::SharedTables() : storage_(std::make_unique<Storage>()) {
    Storage& s = *storage_;
    for (int i = 0; i < 256; ++i) {
        // i = 127 gives pi, so entry 255 lies one step past the full turn.
        const Extended angle = i * ExtendedPi / 127.0L;
        s.cosTab[i] = RoundToReal48(Cos(angle));
        s.sinTab[i] = RoundToReal48(Sin(angle));
    }
    for (int x = -AbsTabFilled; x <= AbsTabFilled; ++x) {
        s.absTab[AbsTabReach + x] = static_cast<std::int16_t>(x < 0 ? -x : x);
    }
    for (int y = 0; y < ScreenHeight; ++y)
        s.rowOfs[y] = static_cast<std::uint16_t>(y * ScreenWidth);

    PalR = s.palettes[0].data();
    PalG = s.palettes[1].data();
    PalB = s.palettes[2].data();
    FadeR = s.palettes[3].data();
    FadeG = s.palettes[4].data();
    FadeB = s.palettes[5].data();
    Fade2R = s.palettes[6].data();
    Fade2G = s.palettes[7].data();
    Fade2B = s.palettes[8].data();
    // Points at the middle element so that negative indices work: AbsTab[-5] is absTab[355], which
    // holds 5.
    AbsTab = s.absTab.data() + AbsTabReach;
    RowOfs = s.rowOfs.data();
    CosTab = s.cosTab.data();
    SinTab = s.sinTab.data();
    WorkScreen = s.workScreen.data();
    AuxScreen = s.auxScreen.data();
}

// This body runs before storage_ is released, so the globals are already null when the memory
// goes.
SharedTables::~SharedTables() {
    PalR = PalG = PalB = FadeR = FadeG = FadeB = Fade2R = Fade2G = Fade2B = nullptr;
    AbsTab = nullptr;
    RowOfs = nullptr;
    CosTab = SinTab = nullptr;
    WorkScreen = AuxScreen = nullptr;
}

// Stops at FrameBytes, so a screen's guard byte stays 0 whatever the value.
void ClearScreen(std::uint8_t* screen, std::uint8_t value) {
    std::memset(screen, value, FrameBytes);
}

}  // namespace qelth::core
