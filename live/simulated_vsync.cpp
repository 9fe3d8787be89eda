#include "live/simulated_vsync.hpp"

#include <string_view>

namespace qelth::live {

bool VsyncIsSimulated(const SDL_RendererInfo& info) {
    if ((info.flags & SDL_RENDERER_PRESENTVSYNC) == 0) return false;
    const std::string_view name = info.name != nullptr ? info.name : "";
    if (name == "software") return true;
    // An OpenGL renderer has vsync when its context swaps at an interval.
    if (name.starts_with("opengl")) return SDL_GL_GetSwapInterval() == 0;
    return false;
}

}  // namespace qelth::live
