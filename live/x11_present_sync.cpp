#include "live/x11_present_sync.hpp"

#include <SDL2/SDL_syswm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>

namespace qelth::live {
namespace {

// How long a present's report may take after the server handled the present
// (it was sent before that reply; this is only the watcher's wake-up).
constexpr auto ReportWait = std::chrono::milliseconds(4);
// How often the watcher looks at its stop flag while no report comes.
constexpr int StopLookMs = 20;

std::int64_t Nanoseconds(X11PresentSync::Clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
}

}  // namespace

X11PresentSync::X11PresentSync(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    Display* display = info.info.x11.display;
    display_ = display;
    Display* watcher = XOpenDisplay(DisplayString(display));
    if (watcher == nullptr) return;
    int damageError = 0;
    if (!XDamageQueryExtension(watcher, &damageEvent_, &damageError)) {
        XCloseDisplay(watcher);
        return;
    }
    // Every drawing is reported as it happens, with nothing to acknowledge:
    // no request of this connection can name something that has gone.
    damage_ = XDamageCreate(watcher, info.info.x11.window, XDamageReportRawRectangles);
    XSync(watcher, False);
    watcher_ = watcher;
    thread_ = std::thread([this] { Watch(); });
}

X11PresentSync::~X11PresentSync() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    // Closing the connection frees the damage object with it (destroying
    // it by name would be an error once the window is gone).
    if (watcher_ != nullptr) XCloseDisplay(static_cast<Display*>(watcher_));
}

void X11PresentSync::Watch() {
    auto* watcher = static_cast<Display*>(watcher_);
    const int fd = ConnectionNumber(watcher);
    while (!stopping_) {
        while (XPending(watcher) > 0) {
            XEvent event;
            XNextEvent(watcher, &event);
            if (event.type != damageEvent_ + XDamageNotify) continue;
            const std::uint64_t report = reports_.load(std::memory_order_relaxed) + 1;
            stamps_[report % stamps_.size()].store(Nanoseconds(Clock::now()),
                                                   std::memory_order_relaxed);
            reports_.store(report, std::memory_order_release);
        }
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, StopLookMs);
    }
}

void X11PresentSync::BeforePresent() {
    before_ = reports_.load(std::memory_order_acquire);
    called_ = Nanoseconds(Clock::now());
}

std::optional<X11PresentSync::Clock::time_point> X11PresentSync::Wait() {
    if (display_ == nullptr) return std::nullopt;
    XSync(static_cast<Display*>(display_), False);
    if (watcher_ == nullptr) return std::nullopt;
    // The first report stamped after the call (one of a drawing before it
    // may still have been on its way); of more reports than the ring holds,
    // those it still holds.
    const auto deadline = Clock::now() + ReportWait;
    for (;;) {
        const std::uint64_t reports = reports_.load(std::memory_order_acquire);
        const std::uint64_t held = stamps_.size() - 1;
        const std::uint64_t oldest = std::max(before_ + 1, reports > held ? reports - held : 1);
        for (std::uint64_t report = oldest; report <= reports; ++report) {
            const std::int64_t stamp =
                stamps_[report % stamps_.size()].load(std::memory_order_relaxed);
            if (stamp >= called_) return Clock::time_point(std::chrono::nanoseconds(stamp));
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

}  // namespace qelth::live
