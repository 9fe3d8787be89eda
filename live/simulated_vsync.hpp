// Whether SDL only simulates a renderer's vsync. SDL claims vsync for a
// renderer that has none (its window surface, or OpenGL without a swap
// interval, as Mesa's software OpenGL under Xvfb) and then sleeps in each
// present until its own timer's next tick: whole milliseconds, not the
// display's refresh, and after the picture was already drawn.
#pragma once

#include <SDL2/SDL.h>

namespace qelth::live {

// For a renderer just made (its OpenGL context, if any, still current).
bool VsyncIsSimulated(const SDL_RendererInfo& info);

}  // namespace qelth::live
