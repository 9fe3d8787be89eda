// The window's seeks timed from outside the program, for bench/seek_window.sh:
// keys pressed through XTest as a user presses them, and the moment the X
// server draws the new moment's picture, both on the monotonic clock.
//
//   seek_keys WINDOW_NAME SEEKS [RANDOM_SEED]
//
// Waits for the window, lets the show play 2 s, pauses it (Space) and then
// presses seek keys, each once the picture of the one before is on screen:
// PageDown four times (into the show), Home once, then at random Left,
// Right, PageUp and PageDown (a walk over the whole show), until SEEKS of
// them have been timed. A paused show
// draws nothing but what a key asks for, so the first drawing after a key
// (an XDamage report) whose picture differs from the one before, outside the
// bands the window's display uses, is the first picture of the new moment.
// One line per seek on stdout (key, milliseconds), then the median, the 90th
// percentile and the most; a key whose picture never changes within 3 s (a
// seek to where the show already is) is counted apart. Goes on (Space) and
// holds ESC at the end, so that the show ends with its credits.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

Window FindWindow(Display* display, Window root, const std::string& name) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* title = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
            if (name == title && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(title);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// A hash of the window's picture between its display's bands (the top and
// bottom sixth of the picture hold the scene's name and the bar).
std::uint64_t MiddleHash(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return 0;
    const int top = attributes.height / 6;
    const int height = attributes.height * 2 / 3;
    XImage* image = XGetImage(display, window, 0, top, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    std::uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < height; ++y) {
        const auto* line =
            reinterpret_cast<const std::uint8_t*>(image->data) + y * image->bytes_per_line;
        for (int i = 0; i < attributes.width * 4; ++i) {
            hash ^= line[i];
            hash *= 1099511628211ull;
        }
    }
    XDestroyImage(image);
    return hash;
}

void Press(Display* display, KeySym symbol, double holdSeconds = 0.0) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XFlush(display);
    if (holdSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(holdSeconds));
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// Drawings reported since the last look are forgotten.
void Drain(Display* display, Damage damage) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
    XDamageSubtract(display, damage, None, None);
}

// The moment the picture first differs from `before`, or a negative number
// after `limit` seconds without that.
double FirstChange(Display* display, Window window, Damage damage, int damageEvent,
                   std::uint64_t before, double limit) {
    const double until = MonotonicSeconds() + limit;
    const int fd = ConnectionNumber(display);
    while (MonotonicSeconds() < until) {
        if (XPending(display) == 0) {
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 5);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != damageEvent + XDamageNotify) continue;
        const double seen = MonotonicSeconds();
        XDamageSubtract(display, damage, None, None);
        if (MiddleHash(display, window) != before) return seen;
    }
    return -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: seek_keys WINDOW_NAME SEEKS [RANDOM_SEED]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int seeks = std::atoi(argv[2]);
    std::mt19937 random(argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "seek_keys: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    int damageEvent = 0, damageError = 0, xtest = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XTestQueryExtension(display, &xtest, &xtest, &major, &minor)) {
        std::fprintf(stderr, "seek_keys: the display has no DAMAGE or XTEST\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    Window window = 0;
    for (int i = 0; i < 200 && window == 0; ++i) {
        window = FindWindow(display, root, name);
        if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (window == 0) {
        std::fprintf(stderr, "seek_keys: no window called %s\n", name.c_str());
        return 1;
    }
    const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Press(display, XK_space);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    struct Key {
        KeySym symbol;
        const char* name;
        int weight;
    };
    const Key keys[] = {{XK_Left, "Left", 3},
                        {XK_Right, "Right", 3},
                        {XK_Prior, "PageUp", 2},
                        {XK_Next, "PageDown", 2},
                        {XK_Home, "Home", 0}};
    const int opening[] = {3, 3, 3, 3, 4};  // PageDown four times, Home
    std::vector<int> weights;
    for (const Key& key : keys) weights.push_back(key.weight);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::vector<double> times;
    int unchanged = 0;
    for (int i = 0; static_cast<int>(times.size()) < seeks && i < 3 * seeks; ++i) {
        const Key& key = keys[i < 5 ? opening[i] : pick(random)];
        Drain(display, damage);
        const std::uint64_t before = MiddleHash(display, window);
        const double pressed = MonotonicSeconds();
        Press(display, key.symbol);
        const double seen = FirstChange(display, window, damage, damageEvent, before, 3.0);
        if (seen < 0) {
            ++unchanged;
            std::printf("%-8s unchanged\n", key.name);
        } else {
            times.push_back((seen - pressed) * 1000.0);
            std::printf("%-8s %.1f ms\n", key.name, times.back());
        }
        std::fflush(stdout);
        // The display's own drawing after the picture, then the next key.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    Press(display, XK_space);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Press(display, XK_Escape, 0.3);
    XCloseDisplay(display);
    if (times.empty()) {
        std::printf("no seek changed the picture\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "key to the new moment's first picture, %zu seeks (%d left the picture as it was): "
        "median %.1f ms, p90 %.1f ms, max %.1f ms\n",
        times.size(), unchanged, times[times.size() / 2], times[times.size() * 9 / 10],
        times.back());
    return 0;
}
