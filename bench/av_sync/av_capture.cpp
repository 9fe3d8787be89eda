// What the X server shows and what leaves the sound mixer, timestamped on the
// monotonic clock, for bench/av_sync.sh.
//
//   av_capture OUT_DIR WINDOW_NAME MONITOR_SOURCE [ESC_AFTER_SECONDS]
//
// Pictures: an XDamage object on the root window reports every drawing; at
// each report the window's picture is fetched with XShmGetImage and sampled
// at the centre of each of its 320 x 200 source pixels (the window scales the
// picture by nearest neighbour, so the centres are exact). One line per
// fetch in OUT_DIR/pictures.txt: monotonic seconds and a 64-bit FNV-1a hash
// of the sampled RGB (R, G, B per pixel, rows top down).
//
// Sound: the monitor of the sink (s16le stereo 48 kHz, no resampling, so the
// samples are the mixer's own) read in 2.5 ms pieces through libpulse's
// simple API into OUT_DIR/sound.raw; after each read a line in
// OUT_DIR/sound_times.txt: monotonic seconds, frames read so far, and the
// stream's latency in microseconds (what the source holds that is not read
// yet), so the frame leaving the mixer at that moment is frames + latency.
//
// With ESC_AFTER_SECONDS, that long after the window's first picture ESC is
// pressed through xdotool (held for 0.2 s); the monotonic second just before
// xdotool starts goes into OUT_DIR/keys.txt (the press comes after it).
//
// Runs until SIGTERM or SIGINT.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int SourceWidth = 320;
constexpr int SourceHeight = 200;

std::atomic<bool> stopping{false};
std::atomic<double> firstPicture{0.0};

void OnSignal(int) {
    stopping = true;
}

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void CaptureSound(const std::string& folder, const std::string& source) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 48000;
    spec.channels = 2;
    constexpr std::size_t PieceFrames = 120;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = PieceFrames * 4;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "av_capture", PA_STREAM_RECORD, source.c_str(),
                                      "monitor", &spec, nullptr, &attributes, &error);
    if (stream == nullptr) {
        std::fprintf(stderr, "av_capture: cannot record %s: %s\n", source.c_str(),
                     pa_strerror(error));
        stopping = true;
        return;
    }
    std::FILE* raw = std::fopen((folder + "/sound.raw").c_str(), "wb");
    std::FILE* times = std::fopen((folder + "/sound_times.txt").c_str(), "w");
    std::vector<std::uint8_t> piece(PieceFrames * 4);
    long long frames = 0;
    while (!stopping) {
        if (pa_simple_read(stream, piece.data(), piece.size(), &error) < 0) {
            std::fprintf(stderr, "av_capture: read: %s\n", pa_strerror(error));
            break;
        }
        const double now = MonotonicSeconds();
        frames += PieceFrames;
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        std::fwrite(piece.data(), 1, piece.size(), raw);
        std::fprintf(times, "%.6f %lld %llu\n", now, frames,
                     static_cast<unsigned long long>(latency));
    }
    std::fclose(raw);
    std::fclose(times);
    pa_simple_free(stream);
}

void RunXdotool(const char* action) {
    const pid_t child = fork();
    if (child == 0) {
        execlp("xdotool", "xdotool", action, "Escape", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
}

void PressEsc(const std::string& folder, double after) {
    while (!stopping && firstPicture == 0.0) usleep(1000);
    while (!stopping && MonotonicSeconds() < firstPicture + after) usleep(500);
    if (stopping) return;
    const double pressed = MonotonicSeconds();
    RunXdotool("keydown");
    const double returned = MonotonicSeconds();
    usleep(200000);
    RunXdotool("keyup");
    std::FILE* keys = std::fopen((folder + "/keys.txt").c_str(), "w");
    std::fprintf(keys, "%.6f\n", pressed);
    std::fclose(keys);
    std::fprintf(stderr, "av_capture: ESC pressed (xdotool took %.1f ms)\n",
                 (returned - pressed) * 1000.0);
}

// The first top-level window called `name`, or 0.
Window FindWindow(Display* display, Window root, const std::string& name) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
            if (name == title) found = children[i];
            XFree(title);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where the window's picture is on the root window: the largest 4:3 area
// that fits the window, centred, as the window draws it.
bool PictureArea(Display* display, Window root, Window window, Area& area) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    if (attributes.map_state != IsViewable) return false;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    int w = attributes.width;
    int h = attributes.width * 3 / 4;
    if (h > attributes.height) {
        h = attributes.height;
        w = attributes.height * 4 / 3;
    }
    area = {x + (attributes.width - w) / 2, y + (attributes.height - h) / 2, w, h};
    return w >= SourceWidth && h >= SourceHeight;
}

std::uint64_t SampledHash(const XImage& image, const Area& area) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](unsigned byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (int y = 0; y < SourceHeight; ++y) {
        const int row = static_cast<int>((y + 0.5) * area.height / SourceHeight);
        const auto* line =
            reinterpret_cast<const std::uint8_t*>(image.data) + row * image.bytes_per_line;
        for (int x = 0; x < SourceWidth; ++x) {
            const int column = static_cast<int>((x + 0.5) * area.width / SourceWidth);
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, line + column * 4, 4);
            mix(static_cast<unsigned>((pixel & image.red_mask) >> 16));
            mix(static_cast<unsigned>((pixel & image.green_mask) >> 8));
            mix(static_cast<unsigned>(pixel & image.blue_mask));
        }
    }
    return hash;
}

int CapturePictures(const std::string& folder, const std::string& name) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "av_capture: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    int damageEvent = 0;
    int damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XShmQueryExtension(display)) {
        std::fprintf(stderr, "av_capture: the display has no DAMAGE or MIT-SHM\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    if (DefaultDepth(display, screen) != 24) {
        std::fprintf(stderr, "av_capture: the display must be 24 bits deep\n");
        return 1;
    }
    const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    std::FILE* out = std::fopen((folder + "/pictures.txt").c_str(), "w");
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    Area shape{};
    Window window = 0;
    double lastLook = -1.0;
    const int fd = ConnectionNumber(display);
    while (!stopping) {
        while (XPending(display) == 0 && !stopping) {
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 100);
        }
        if (stopping) break;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != damageEvent + XDamageNotify) continue;
        const double seen = MonotonicSeconds();
        XDamageSubtract(display, damage, None, None);
        // Other events already queued for the same drawing add nothing.
        Area area{};
        if (window == 0 || seen - lastLook > 0.5) {
            window = FindWindow(display, root, name);
            lastLook = seen;
        }
        if (window == 0 || !PictureArea(display, root, window, area)) {
            window = 0;
            continue;
        }
        if (image == nullptr || area.width != shape.width || area.height != shape.height) {
            if (image != nullptr) {
                XShmDetach(display, &segment);
                XDestroyImage(image);
                shmdt(segment.shmaddr);
            }
            image = XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, nullptr,
                                    &segment, static_cast<unsigned>(area.width),
                                    static_cast<unsigned>(area.height));
            segment.shmid =
                shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height,
                       IPC_CREAT | 0600);
            segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
            segment.readOnly = False;
            XShmAttach(display, &segment);
            shmctl(segment.shmid, IPC_RMID, nullptr);
        }
        shape = area;
        if (!XShmGetImage(display, root, image, area.x, area.y, AllPlanes)) continue;
        if (firstPicture == 0.0) firstPicture = seen;
        std::fprintf(out, "%.6f %016llx\n", seen,
                     static_cast<unsigned long long>(SampledHash(*image, area)));
    }
    std::fclose(out);
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: av_capture OUT_DIR WINDOW_NAME MONITOR_SOURCE [ESC_AFTER_SECONDS]\n");
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const std::string folder = argv[1];
    std::thread sound(CaptureSound, folder, std::string(argv[3]));
    std::thread key;
    if (argc == 5) key = std::thread(PressEsc, folder, std::stod(argv[4]));
    const int status = CapturePictures(folder, argv[2]);
    stopping = true;
    sound.join();
    if (key.joinable()) key.join();
    return status;
}
