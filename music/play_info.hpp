// The play position as the scenes see it: a snapshot taken by each
// UpdatePlayInfo, compared against the scene's SceneStart mark.
#pragma once

#include <cstdint>

namespace qelth::music {

struct PlayInfoRecord {
    std::uint16_t Position = 0;  // order-list index; 0 again when the song restarts
    std::uint16_t Row = 0;       // 0..63
};

// The record of the latest UpdatePlayInfo. Before the first call it reads
// position 0, row 0, which is what the title scene takes for its first frame.
extern PlayInfoRecord PlayInfo;
// Mark a scene records as its main phase begins: a position or a SongTime.
extern std::uint16_t SceneStart;

// Reads the play position from the player into PlayInfo.
void UpdatePlayInfo();

// Position * 64 + row of the latest read, unsigned 16-bit.
inline std::uint16_t SongTime() {
    return static_cast<std::uint16_t>(PlayInfo.Position * 64 + PlayInfo.Row);
}

}  // namespace qelth::music
