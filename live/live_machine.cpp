#include "live/live_machine.hpp"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "media/png_image.hpp"
#include "platform/frame_rgb.hpp"
#include "platform/retrace_clock.hpp"
#include "live/scan_codes.hpp"

namespace qelth::live {
using namespace platform;  // the machine interface this file implements
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int AudioChunkFrames = 1024;
constexpr int DefaultWindowWidth = 960;
constexpr int DefaultWindowHeight = 720;

// Sends stderr to /dev/null for the lifetime of the object.
class QuietStderr {
  public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

std::uint32_t PackDac(DacColor color) {
    return (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) | color.blue;
}

DacColor UnpackDac(std::uint32_t packed) {
    return {static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 8),
            static_cast<std::uint8_t>(packed)};
}

}  // namespace

struct LiveMachine::Impl {
    Options options;

    // SDL objects: created and used by the thread that runs Run.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_AudioDeviceID audioDevice = 0;
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(FrameBytes);

    // The visible frame and the DAC, written by the demo, read by the presenter.
    mutable std::mutex videoMutex;
    std::array<std::uint8_t, FrameBytes> video{};
    std::array<std::atomic<std::uint32_t>, 256> dac{};

    // Keyboard: the data port and the installed routine.
    std::atomic<std::uint8_t> keyboardPort{0};
    std::atomic<InterruptRoutine> keyboardVector{nullptr};
    // Set by the event thread when the window closes; read by the demo's
    // thread when it installs a keyboard routine.
    std::atomic<bool> escHeld{false};
    std::array<bool, SDL_NUM_SCANCODES> swallowed{};

    // The song and the music clock, owned by the audio side.
    std::mutex songMutex;
    SongSource* song = nullptr;
    std::vector<std::int16_t> silentBuffer = std::vector<std::int16_t>(2 * AudioChunkFrames);
    std::atomic<std::uint32_t> position{0};  // order << 16 | row
    std::mutex clockMutex;
    std::int64_t samplesBeforeChunk = 0;
    std::int64_t chunkFrames = 0;
    Clock::time_point chunkStart = Clock::now();
    Clock::time_point silentStart = Clock::now();

    // Retraces, counted by the ticker thread from the music clock.
    std::atomic<InterruptRoutine> retraceRoutine{nullptr};
    // Held by the ticker while it calls the routine, and by StopRetraceTimer:
    // once the timer is stopped no call is still under way.
    std::mutex retraceRoutineMutex;
    std::atomic<std::int64_t> retraces{0};
    std::mutex retraceMutex;
    std::condition_variable retraceSignal;

    // Pacing and poll detection, demo thread only.
    std::int64_t lastCopyRetrace = -1;
    std::int64_t lastCopySample = -1;
    bool copiedSincePoll = true;

    std::atomic<bool> stopping{false};
    std::thread ticker;
    std::thread silentPump;

    ~Impl() {
        stopping = true;
        retraceSignal.notify_all();
        if (ticker.joinable()) ticker.join();
        if (silentPump.joinable()) silentPump.join();
        if (audioDevice != 0) SDL_CloseAudioDevice(audioDevice);
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Audio side: renders the next chunk and moves the music clock on.
    void RenderChunk(std::int16_t* out, int frames) {
        {
            std::lock_guard lock(songMutex);
            if (song != nullptr) {
                song->Render(out, static_cast<std::size_t>(frames));
                const PlayPosition now = song->Position();
                position.store((std::uint32_t{now.position} << 16) | now.row,
                               std::memory_order_relaxed);
            } else {
                std::fill_n(out, 2 * frames, std::int16_t{0});
            }
        }
        std::lock_guard lock(clockMutex);
        samplesBeforeChunk += chunkFrames;
        chunkFrames = frames;
        chunkStart = Clock::now();
    }

    static void AudioCallback(void* self, Uint8* stream, int bytes) {
        static_cast<Impl*>(self)->RenderChunk(reinterpret_cast<std::int16_t*>(stream),
                                              bytes / static_cast<int>(2 * sizeof(std::int16_t)));
    }

    // Music time now: the start of the chunk being heard plus the time since
    // it began, never past its end.
    std::int64_t MusicTime() {
        std::lock_guard lock(clockMutex);
        const double elapsed = std::chrono::duration<double>(Clock::now() - chunkStart).count();
        const auto into = static_cast<std::int64_t>(elapsed * SampleRate);
        return samplesBeforeChunk + std::clamp<std::int64_t>(into, 0, chunkFrames);
    }

    // Without a sound device: render the song as the clock passes, to nowhere.
    void RunSilentPump() {
        std::int64_t rendered = 0;
        silentStart = Clock::now();
        while (!stopping) {
            const double elapsed =
                std::chrono::duration<double>(Clock::now() - silentStart).count();
            const auto due = static_cast<std::int64_t>(elapsed * SampleRate);
            while (rendered + AudioChunkFrames <= due && !stopping) {
                RenderChunk(silentBuffer.data(), AudioChunkFrames);
                rendered += AudioChunkFrames;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Calls the retrace routine each time the music clock passes a retrace.
    void RunTicker() {
        while (!stopping) {
            const std::int64_t next = RetraceSample(retraces.load() + 1);
            const std::int64_t now = MusicTime();
            if (now < next) {
                const auto wait = std::chrono::microseconds((next - now) * 1'000'000 / SampleRate);
                std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, 4ms));
                continue;
            }
            {
                std::lock_guard lock(retraceRoutineMutex);
                if (InterruptRoutine routine = retraceRoutine.load()) routine();
            }
            {
                std::lock_guard lock(retraceMutex);
                retraces.fetch_add(1);
            }
            retraceSignal.notify_all();
        }
    }

    void WaitForRetraceAfter(std::int64_t seen) {
        std::unique_lock lock(retraceMutex);
        retraceSignal.wait_for(lock, 50ms, [&] { return retraces.load() > seen || stopping; });
    }

    void DeliverScanCode(std::uint8_t byte) {
        keyboardPort.store(byte);
        if (InterruptRoutine routine = keyboardVector.load()) routine();
    }

    void DeliverKey(const SDL_KeyboardEvent& event) {
        if (escHeld) return;  // the window is closing: ESC stays down
        const auto key = Set1KeyFor(event.keysym.scancode);
        if (!key) return;
        if (key->extended) DeliverScanCode(0xE0);
        DeliverScanCode(event.type == SDL_KEYDOWN
                            ? key->makeCode
                            : static_cast<std::uint8_t>(key->makeCode | 0x80));
    }

    // The window's own keys: true when the event was one (it then never
    // reaches the keyboard routine, nor does the key's release).
    bool TakeDisplayKey(const SDL_KeyboardEvent& event) {
        const SDL_Scancode code = event.keysym.scancode;
        if (event.type == SDL_KEYUP) {
            if (!swallowed[code]) return false;
            swallowed[code] = false;
            return true;
        }
        const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
        const bool alt = (event.keysym.mod & KMOD_ALT) != 0;
        if (code == SDL_SCANCODE_F11 || (enter && alt)) {
            swallowed[code] = true;
            if (event.repeat == 0) ToggleFullscreen();
            return true;
        }
        if (code == SDL_SCANCODE_F12) {
            swallowed[code] = true;
            if (event.repeat == 0) SaveScreenshot();
            return true;
        }
        return false;
    }

    void ToggleFullscreen() {
        const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            std::fprintf(stderr, "qelth: cannot switch fullscreen: %s\n", SDL_GetError());
        }
    }

    void SaveScreenshot() {
        DacTable palette{};
        for (int i = 0; i < 256; ++i)
            palette[i] = UnpackDac(dac[i].load(std::memory_order_relaxed));
        std::vector<std::uint8_t> rgb;
        {
            std::lock_guard lock(videoMutex);
            rgb = platform::FrameToRgb(video.data(), palette);
        }
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        const std::string path = UniqueScreenshotName(".", stamp);
        std::string error;
        if (media::WritePng(path, ScreenWidth, ScreenHeight, rgb, error)) {
            std::fprintf(stderr, "qelth: saved the picture as %s\n",
                         std::filesystem::absolute(path).lexically_normal().c_str());
        } else {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
        }
    }

    // The sound device went away (unplugged): its callback comes no more, so
    // from here the song is rendered silently, going on from the same music
    // clock, and the retraces keep coming.
    void LoseSoundDevice() {
        if (audioDevice == 0) return;
        SDL_CloseAudioDevice(audioDevice);
        audioDevice = 0;
        std::fprintf(stderr, "qelth: the sound device is gone; the show goes on silently\n");
        silentPump = std::thread(&Impl::RunSilentPump, this);
    }

    // Set before the make code goes out, so that a keyboard routine
    // installed at the same moment either gets the code here or sees the
    // flag in SetKeyboardVector.
    void HoldEsc() {
        if (escHeld) return;
        escHeld = true;
        DeliverScanCode(0x01);
    }

    void Present() {
        std::array<std::uint32_t, 256> argb{};
        for (int i = 0; i < 256; ++i) {
            const DacColor color = UnpackDac(dac[i].load(std::memory_order_relaxed));
            argb[i] = 0xFF000000u | (std::uint32_t{platform::ExpandDacComponent(color.red)} << 16) |
                      (std::uint32_t{platform::ExpandDacComponent(color.green)} << 8) |
                      platform::ExpandDacComponent(color.blue);
        }
        {
            std::lock_guard lock(videoMutex);
            for (std::size_t i = 0; i < FrameBytes; ++i) pixels[i] = argb[video[i]];
        }
        SDL_UpdateTexture(texture, nullptr, pixels.data(), ScreenWidth * 4);
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer, &width, &height);
        const auto rect = PictureRect(width, height, options.integerScaling);
        const SDL_Rect target{rect[0], rect[1], rect[2], rect[3]};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        SDL_RenderPresent(renderer);
    }
};

std::unique_ptr<LiveMachine> LiveMachine::Open(const Options& options, std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    // With no X or Wayland session SDL falls back to a driver that shows
    // nothing; that is no display unless the user asked for it by name.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
        error = "no X or Wayland session";
        SDL_Quit();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const auto [windowWidth, windowHeight] =
        options.windowSize.value_or(std::pair{DefaultWindowWidth, DefaultWindowHeight});
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    impl->window = SDL_CreateWindow("qelth", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    windowWidth, windowHeight, flags);
    if (impl->window == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (impl->renderer == nullptr) impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
    if (impl->renderer == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    impl->texture = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight);
    if (impl->texture == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }

    SDL_AudioSpec wanted{};
    wanted.freq = SampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = AudioChunkFrames;
    wanted.callback = Impl::AudioCallback;
    wanted.userdata = impl.get();
    SDL_AudioSpec obtained{};
    {
        // Sound libraries report every driver they fail to open on stderr;
        // the one line that matters is ours, below.
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            impl->audioDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        }
    }
    if (impl->audioDevice == 0) {
        std::fprintf(stderr, "qelth: no sound device (%s); the show runs silently\n",
                     SDL_GetError());
        impl->silentPump = std::thread(&Impl::RunSilentPump, impl.get());
    } else {
        SDL_PauseAudioDevice(impl->audioDevice, 0);
    }
    impl->ticker = std::thread(&Impl::RunTicker, impl.get());
    return std::unique_ptr<LiveMachine>(new LiveMachine(std::move(impl)));
}

std::array<int, 4> LiveMachine::PictureRect(int width, int height, bool integer) {
    int w = width;
    int h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    if (integer) {
        // Whole factors n across and m down: the largest picture within a
        // tenth of 4:3 (5 x 6 is exact), or, when none fits, the one nearest
        // to 4:3, the larger of equals.
        int bestAcross = 1;
        int bestDown = 1;
        double bestError = 1e9;
        bool bestClose = false;
        for (int n = 1; n * ScreenWidth <= width; ++n) {
            for (int m = 1; m * ScreenHeight <= height; ++m) {
                const double aspect = static_cast<double>(n * ScreenWidth) / (m * ScreenHeight);
                const double error = std::abs(aspect - 4.0 / 3.0);
                const bool close = error <= 0.1 + 1e-9;
                const bool larger = n * m > bestAcross * bestDown;
                const bool better =
                    close != bestClose ? close
                    : close            ? larger
                            : error < bestError - 1e-9 || (error < bestError + 1e-9 && larger);
                if (better) {
                    bestAcross = n;
                    bestDown = m;
                    bestError = error;
                    bestClose = close;
                }
            }
        }
        w = bestAcross * ScreenWidth;
        h = bestDown * ScreenHeight;
    }
    return {(width - w) / 2, (height - h) / 2, w, h};
}

std::string LiveMachine::UniqueScreenshotName(const std::string& folder, const std::string& stamp) {
    for (int n = 1;; ++n) {
        std::string name = "qelth-";
        name.append(stamp);
        if (n > 1) name.append("-").append(std::to_string(n));
        name.append(".png");
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored)) return path.string();
    }
}

LiveMachine::LiveMachine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LiveMachine::~LiveMachine() = default;

int LiveMachine::Run(const std::function<int()>& demo) {
    std::atomic<bool> finished{false};
    int status = 0;
    std::exception_ptr failure;
    std::thread mainLine([&] {
        try {
            status = demo();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    });

    while (!finished) {
        const auto frameStart = Clock::now();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    impl_->HoldEsc();
                    SDL_HideWindow(impl_->window);
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    if (!impl_->TakeDisplayKey(event.key)) impl_->DeliverKey(event.key);
                    break;
                case SDL_AUDIODEVICEREMOVED:
                    if (event.adevice.iscapture == 0 && event.adevice.which == impl_->audioDevice)
                        impl_->LoseSoundDevice();
                    break;
                default:
                    break;
            }
        }
        impl_->Present();
        // Without vsync (a virtual display) presenting returns at once: do
        // not turn the loop into a busy one.
        if (Clock::now() - frameStart < 4ms) std::this_thread::sleep_for(4ms);
    }
    mainLine.join();
    if (failure) std::rethrow_exception(failure);
    return status;
}

void LiveMachine::WriteConsoleLine(std::string_view text) {
    WriteLineToStdout(text);
}

std::uint32_t LiveMachine::ClockSeed() {
    return impl_->options.seed ? *impl_->options.seed : TimeOfDaySeed();
}

void LiveMachine::SetVideoMode(std::uint8_t mode) {
    if (mode != 0x13) return;
    std::lock_guard lock(impl_->videoMutex);
    impl_->video.fill(0);
}

void LiveMachine::SetDac(std::uint8_t index, DacColor color) {
    impl_->dac[index].store(PackDac(color), std::memory_order_relaxed);
}

DacColor LiveMachine::GetDac(std::uint8_t index) const {
    return UnpackDac(impl_->dac[index].load(std::memory_order_relaxed));
}

void LiveMachine::CopyToVideo(const std::uint8_t* source, std::size_t offset, std::size_t count) {
    Impl& m = *impl_;
    switch (m.options.pacing.mode) {
        case Pacing::Mode::Retrace:
            while (m.retraces.load() == m.lastCopyRetrace && !m.stopping) {
                m.WaitForRetraceAfter(m.lastCopyRetrace);
            }
            break;
        case Pacing::Mode::Rate: {
            const std::int64_t rate = std::max(1, m.options.pacing.framesPerSecond);
            const std::int64_t earliest = m.lastCopySample + (SampleRate + rate - 1) / rate;
            while (m.lastCopySample >= 0 && m.MusicTime() < earliest && !m.stopping) {
                std::this_thread::sleep_for(500us);
            }
            break;
        }
        case Pacing::Mode::Unpaced:
            break;
    }
    // The copy belongs to the retrace interval it starts in: a tick that lands
    // while it runs must not make the next copy wait for another retrace.
    m.lastCopyRetrace = m.retraces.load();
    m.lastCopySample = m.MusicTime();
    {
        std::lock_guard lock(m.videoMutex);
        std::copy_n(source + offset, count, m.video.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    m.copiedSincePoll = true;
}

const std::uint8_t* LiveMachine::VideoMemory() const {
    return impl_->video.data();
}

InterruptRoutine LiveMachine::SetKeyboardVector(InterruptRoutine routine) {
    const InterruptRoutine previous = impl_->keyboardVector.exchange(routine);
    // A window closed before this routine was in place holds ESC, and a held
    // key keeps sending its make code: the new routine sees it at once.
    if (routine != nullptr && impl_->escHeld) {
        impl_->keyboardPort.store(0x01);
        routine();
    }
    return previous;
}

std::uint8_t LiveMachine::ReadKeyboardPort() const {
    return impl_->keyboardPort.load();
}

void LiveMachine::StartRetraceTimer(InterruptRoutine routine) {
    impl_->retraceRoutine = routine;
}

void LiveMachine::StopRetraceTimer() {
    std::lock_guard lock(impl_->retraceRoutineMutex);
    impl_->retraceRoutine = nullptr;
}

void LiveMachine::AttachSong(SongSource* song) {
    std::lock_guard lock(impl_->songMutex);
    impl_->song = song;
    if (song != nullptr) {
        const PlayPosition now = song->Position();
        impl_->position.store((std::uint32_t{now.position} << 16) | now.row);
    }
}

PlayPosition LiveMachine::ReadPlayPosition() {
    // Two reads with no frame shown between them: the demo is polling, so
    // give the core back instead of spinning.
    if (!impl_->copiedSincePoll) std::this_thread::sleep_for(1ms);
    impl_->copiedSincePoll = false;
    const std::uint32_t packed = impl_->position.load(std::memory_order_relaxed);
    return {static_cast<std::uint16_t>(packed >> 16), static_cast<std::uint16_t>(packed & 0xFFFF)};
}

void LiveMachine::Idle() {
    std::this_thread::sleep_for(500us);
}

}  // namespace qelth::live
