// The window's on-screen display: where the show stands (the scene, POS:ROW,
// the song time and the show's length, a bar of the whole show with its
// scene starts marked), or the list of the window's keys. It is drawn in the
// project's 8 x 16 font into an overlay of its own that the window lays over
// the scaled picture; the demo's frame never holds it, so saved pictures and
// exports stay the demo's own.
//
// The overlay is twice the picture's size each way (text at half the
// picture's pixel size), transparent wherever nothing is drawn. The show's
// place keeps to a band at the top and one at the bottom, clear of the
// picture's centre.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.hpp"

namespace qelth::live {

inline constexpr int DisplayWidth = 2 * platform::ScreenWidth;
inline constexpr int DisplayHeight = 2 * platform::ScreenHeight;

struct DisplayState {
    std::string scene;                      // the name of the scene on screen ("" while unknown)
    platform::PlayPosition position;        // the song's position at the picture on screen
    std::int64_t sample = 0;                // the picture's music time
    std::int64_t showEnd = 0;               // the show's length in samples (0 while unknown)
    std::vector<std::int64_t> sceneStarts;  // the scene starts known, in show order
    bool paused = false;
    bool muted = false;
    bool keyList = false;  // the key list instead of the show's place
};

// The text the display shows for `state`, line by line: the top band's left
// and right, the bottom band's left and right.
struct DisplayText {
    std::string scene;     // "tunnel"
    std::string position;  // "13:20"
    std::string times;     // "01:23 / 04:36": the song time and the show's length
    std::string flags;     // "PAUSED", "MUTED", both or nothing
};
DisplayText TextOf(const DisplayState& state);

// mm:ss of `samples` of music time (whole seconds, cut down).
std::string MinutesAndSeconds(std::int64_t samples);

// The key list's lines, from the window's key table.
std::vector<std::string> KeyListLines();

// The rows the show's place may draw on (the bands): [top, bottom) each.
struct Band {
    int top;
    int bottom;
};
std::span<const Band> DisplayBands();

// The bar of the whole show: its pixel columns and where a music time lies.
inline constexpr int BarLeft = 16;
inline constexpr int BarRight = DisplayWidth - 16;
int BarColumn(std::int64_t sample, std::int64_t showEnd);

// Draws `state` into `argb` (DisplayWidth x DisplayHeight, 0xAARRGGBB, not
// premultiplied), which is cleared first.
void DrawDisplay(const DisplayState& state, std::span<std::uint32_t> argb);

}  // namespace qelth::live
