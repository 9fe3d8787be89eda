// The end picture scene: the logo with its own palette, faded towards black
// by two units on each new pattern row past row 32, until the song is 123
// rows past the start of the pattern in which the picture appeared.
#include "scenes/end_picture.hpp"

#include <cstdint>

#include "assets/pictures.hpp"
#include "core/keyboard.hpp"
#include "core/shared_tables.hpp"
#include "gfx/pcx.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {

constexpr std::uint16_t StartRow = 20;
constexpr std::uint16_t FadeAboveRow = 32;
constexpr int SceneRows = 123;

// Lowers a component by 2; 0 and 1 stay, so odd components end at 1.
inline void Dim(std::uint8_t& component) {
    if (component > 1) component = static_cast<std::uint8_t>(component - 2);
}

}  // namespace

void DimPalette() {
    for (int i = 0; i < 256; ++i) {
        Dim(core::PalR[i]);
        Dim(core::PalG[i]);
        Dim(core::PalB[i]);
        gfx::SetDacColor(static_cast<std::uint8_t>(i), core::PalR[i], core::PalG[i], core::PalB[i]);
    }
}

void EndPictureScene() {
    using music::PlayInfo;
    using music::SceneStart;

    music::UpdatePlayInfo();
    while (PlayInfo.Row > StartRow) music::UpdatePlayInfo();
    SceneStart = static_cast<std::uint16_t>(PlayInfo.Position * 64);
    std::uint8_t lastRow = 0;

    gfx::DecodePcx(0, 0, assets::LogoPicture, core::WorkScreen, 1);
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    for (int i = 0; i < 256; ++i) {
        gfx::GetDacColor(static_cast<std::uint8_t>(i), core::PalR[i], core::PalG[i], core::PalB[i]);
    }

    const auto endTime = static_cast<std::uint16_t>(SceneStart + SceneRows);
    while (music::SongTime() < endTime && PlayInfo.Position != 0) {
        music::UpdatePlayInfo();
        if (PlayInfo.Row > FadeAboveRow && PlayInfo.Row != lastRow) {
            lastRow = static_cast<std::uint8_t>(PlayInfo.Row);
            DimPalette();
        }
        if (core::KeyDown[1].load(std::memory_order_relaxed) == 1) break;
    }
}

}  // namespace qelth::scenes
