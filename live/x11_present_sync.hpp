// When a present is on the screen. With X11, SDL's present only sends the
// picture to the X server, which draws it later, and a renderer may go on
// working after it sent the picture (Mesa's software OpenGL returns some
// milliseconds after the server drew it), so neither the present's return
// nor a round trip after it is the moment the picture is there.
//
// The X server reports every drawing into the window (the DAMAGE extension)
// on a connection of this object's own, which a thread of its own reads and
// stamps as the reports come, as anyone watching the screen would see them:
// a present's picture is there at the first report after it was called.
// Without X11 or DAMAGE there are no reports, and a present is there when
// the server has handled what was sent before (XSync).
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace qelth::live {

class X11PresentSync {
  public:
    using Clock = std::chrono::steady_clock;

    explicit X11PresentSync(SDL_Window* window);
    ~X11PresentSync();
    X11PresentSync(const X11PresentSync&) = delete;
    X11PresentSync& operator=(const X11PresentSync&) = delete;

    // Before a present: the drawings reported from now on are its.
    void BeforePresent();
    // After the present: returns once the X server has handled what was sent
    // (and its report of the drawing has come, or a few milliseconds have
    // gone by), with the moment the drawing was reported; nothing without
    // reports, or when nothing was drawn (a hidden window).
    std::optional<Clock::time_point> Wait();

  private:
    void Watch();

    void* display_ = nullptr;  // the window's X connection (Display*)
    void* watcher_ = nullptr;  // the reports' own connection (Display*)
    unsigned long damage_ = 0;
    int damageEvent_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    // Report n (counting from 1) was stamped stamps_[n % size], in steady
    // nanoseconds; `reports_` is stored after its stamp.
    std::array<std::atomic<std::int64_t>, 8> stamps_{};
    std::atomic<std::uint64_t> reports_{0};
    std::uint64_t before_ = 0;  // reports when the present was called
    std::int64_t called_ = 0;   // and its moment, in steady nanoseconds
};

}  // namespace qelth::live
