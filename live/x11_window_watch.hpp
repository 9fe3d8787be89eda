// Notices when another X client destroys the window (XDestroyWindow from
// outside). Xlib's default error handler would end the process on the first
// request about the dead window ("BadWindow"); while a watch is in place
// errors about the watched window only mark it gone, and so do all errors
// after that, so the show can end the way closing the window ends it.
#pragma once

#include <SDL2/SDL.h>

namespace qelth::live {

class X11WindowWatch {
  public:
    // Watches `window` when it is an X11 window; does nothing otherwise.
    explicit X11WindowWatch(SDL_Window* window);
    ~X11WindowWatch();
    X11WindowWatch(const X11WindowWatch&) = delete;
    X11WindowWatch& operator=(const X11WindowWatch&) = delete;

    // True when `event` (an SDL_SYSWMEVENT) says the window was destroyed.
    bool IsDestroyed(const SDL_Event& event) const;
    // True once the window is known to be gone.
    static bool Gone();

  private:
    bool active_ = false;
};

}  // namespace qelth::live
