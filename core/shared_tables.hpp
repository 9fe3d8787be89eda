// The tables and screens that StartUp builds and every scene shares. Each is
// reached through a global pointer of the same name, valid between StartUp
// (or a SharedTables object in tests) and ShutDown.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/machine.hpp"

namespace qelth::core {

using platform::FrameBytes;
using platform::ScreenHeight;
using platform::ScreenWidth;

// Working palette and the two sets of fade targets, 256 entries of 6 bits.
extern std::uint8_t* PalR;
extern std::uint8_t* PalG;
extern std::uint8_t* PalB;
extern std::uint8_t* FadeR;
extern std::uint8_t* FadeG;
extern std::uint8_t* FadeB;
extern std::uint8_t* Fade2R;
extern std::uint8_t* Fade2G;
extern std::uint8_t* Fade2B;

// AbsTab[x] = |x| for x in -320..320; indexable -360..360.
extern std::int16_t* AbsTab;
// RowOfs[y] = y * 320 for y in 0..199.
extern std::uint16_t* RowOfs;
// cos and sin of i * pi / 127 (entry 254 is a full turn), rounded to the
// 48-bit real format and held as doubles.
extern double* CosTab;
extern double* SinTab;

// The two off-screen frames, 320 x 200 palette indices, offset y * 320 + x.
// Each has one readable zero byte past its end: SmearUp reads offset 64000
// for its last pixel.
extern std::uint8_t* WorkScreen;
extern std::uint8_t* AuxScreen;

// Owns the storage behind the pointers above and fills it as StartUp does:
// palettes 0, the trigonometric, absolute-value and row tables, both screens
// cleared. Destroying it releases everything and resets the pointers.
class SharedTables {
  public:
    SharedTables();
    ~SharedTables();
    SharedTables(const SharedTables&) = delete;
    SharedTables& operator=(const SharedTables&) = delete;

  private:
    struct Storage;
    std::unique_ptr<Storage> storage_;
};

// Fills every byte of a frame with `value`.
void ClearScreen(std::uint8_t* screen, std::uint8_t value = 0);

}  // namespace qelth::core
