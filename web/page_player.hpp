// The page's show as a player: it plays through run::ShowControl as the
// window's show does, so a pause, a seek or a frame step gives the frames
// and sound of the full show at the full show's retrace numbers. The page's
// commands (its bar and keys) and the scene-start states its parking worker
// made come in through the bridge and are taken whenever the pacer lets
// time move or waits while paused.
#pragma once

#include <optional>
#include <string>

#include "platform/song_time.hpp"
#include "run/runner.hpp"

namespace qelth::web {

// What the page asks of the player (the kind NextCommand returns; its value
// in samples of music time where it has one).
enum class PlayerCommand : int {
    None = 0,
    PauseAt = 1,  // pause, on the first retrace at or after the value (what is heard)
    Resume = 2,
    SeekTo = 3,  // to the first retrace at or after the value
    SeekBy = 4,  // by the value, from the retrace shown
    NextScene = 5,
    PreviousScene = 6,
    StepForward = 7,
    StepBack = 8,
    Pause = 9,  // pause where the show stands (a seek under way lands paused)
};

struct PlayResult {
    int status = 0;
    std::string message;  // for a start the show never reached
};

// Plays the show `description` describes in real time with sound, from
// `at` when given (`atText` as the page's address wrote it).
PlayResult PlayShow(run::Description description, std::optional<platform::SongMoment> at,
                    const std::string& atText);

}  // namespace qelth::web
