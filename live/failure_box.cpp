/*
 * Reports an error through SDL's modal box, which needs no SDL_Init first.
 */
#include "live/failure_box.hpp"

#include <SDL2/SDL.h>

namespace qelth::live {

bool ShowFailureBox(const std::string& line) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "qelth", line.c_str(), nullptr) == 0;
}

}  // namespace qelth::live
