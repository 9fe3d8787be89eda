// When a present is on the screen: with X11, SDL's present only sends the
// picture to the X server, which draws it later. Waiting for the server to
// have handled everything sent so far (XSync) after a present makes the
// moment it returns the moment the picture is there, for the presents' own
// timing and for what --stats reports. Does nothing without X11.
#pragma once

#include <SDL2/SDL.h>

namespace qelth::live {

class X11PresentSync {
  public:
    explicit X11PresentSync(SDL_Window* window);
    // Returns once the X server has drawn what was sent before.
    void Wait() const;

  private:
    void* display_ = nullptr;  // the window's X connection (Display*)
};

}  // namespace qelth::live
