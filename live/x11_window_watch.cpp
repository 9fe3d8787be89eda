#include "live/x11_window_watch.hpp"

#include <SDL2/SDL_syswm.h>

#include <atomic>

namespace qelth::live {
namespace {

std::atomic<unsigned long> watchedWindow{0};
std::atomic<bool> windowGone{false};
int (*previousHandler)(Display*, XErrorEvent*) = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
    // A request about a window or drawable that no longer exists: ours was
    // destroyed (SDL's own windows go with it), or it is a late request
    // after that. Xlib's default would end the process here.
    const bool aboutAGoneWindow = error->resourceid == watchedWindow.load() ||
                                  error->error_code == BadWindow ||
                                  error->error_code == BadDrawable;
    if (watchedWindow.load() != 0 && (aboutAGoneWindow || windowGone.load())) {
        windowGone = true;
        return 0;
    }
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

X11WindowWatch::X11WindowWatch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    active_ = true;
    windowGone = false;
    watchedWindow = info.info.x11.window;
    previousHandler = XSetErrorHandler(OnXError);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

X11WindowWatch::~X11WindowWatch() {
    if (!active_) return;
    XSetErrorHandler(previousHandler);
    previousHandler = nullptr;
    watchedWindow = 0;
}

bool X11WindowWatch::IsDestroyed(const SDL_Event& event) const {
    if (!active_ || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& xevent = event.syswm.msg->msg.x11.event;
    if (xevent.type == DestroyNotify && xevent.xdestroywindow.window == watchedWindow.load()) {
        windowGone = true;
    }
    return windowGone.load();
}

bool X11WindowWatch::Gone() {
    return windowGone.load();
}

}  // namespace qelth::live
