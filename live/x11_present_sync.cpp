#include "live/x11_present_sync.hpp"

#include <SDL2/SDL_syswm.h>

namespace qelth::live {

X11PresentSync::X11PresentSync(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11) {
        display_ = info.info.x11.display;
    }
}

void X11PresentSync::Wait() const {
    if (display_ != nullptr) XSync(static_cast<Display*>(display_), False);
}

}  // namespace qelth::live
