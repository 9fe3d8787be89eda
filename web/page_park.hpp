// The page's parking run, in a worker beside the playing show (its own
// module instance, so its own copy of the demo's state): the whole show run
// quietly for the show's seed, each scene's start state handed to the page
// as it is reached (the player's seeks start from them), then the show's end.
// On its way it hands over the poster, the title picture the start screen
// shows.
#pragma once

#include <cstdint>
#include <optional>

namespace qelth::web {

// Returns the run's exit status (1 when the song cannot be played).
int ParkForPage(std::optional<std::uint32_t> seed);

}  // namespace qelth::web
