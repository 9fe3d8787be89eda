#include "music/play_info.hpp"

#include "music/midas.hpp"

namespace qelth::music {

PlayInfoRecord PlayInfo{};
std::uint16_t SceneStart = 0;

void UpdatePlayInfo() {
    // The library's return code for get information is ignored, as it always was.
    platform::PlayPosition position;
    (void)midas::GetInfo(position);
    PlayInfo.Position = position.position;
    PlayInfo.Row = position.row;
}

}  // namespace qelth::music
