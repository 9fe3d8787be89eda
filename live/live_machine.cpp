#include "live/live_machine.hpp"

#include <SDL2/SDL.h>
#include <pthread.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "live/scan_codes.hpp"
#include "live/show_display.hpp"
#include "live/simulated_vsync.hpp"
#include "live/sound_output.hpp"
#include "live/thread_priority.hpp"
#include "live/timing/frame_choice.hpp"
#include "live/timing/frame_timeline.hpp"
#include "live/timing/present_stats.hpp"
#include "live/timing/present_timing.hpp"
#include "live/timing/refresh_model.hpp"
#include "live/window_keys.hpp"
#include "live/x11_present_sync.hpp"
#include "live/x11_window_watch.hpp"
#include "media/png_image.hpp"
#include "platform/frame_rgb.hpp"
#include "platform/offline_machine.hpp"
#include "platform/retrace_clock.hpp"
#include "run/show_control.hpp"
#include "scenes/show.hpp"

namespace qelth::live {
using namespace platform;  // the machine this file paces
namespace {

constexpr int DefaultWindowWidth = 960;
constexpr int DefaultWindowHeight = 720;
// A present that waits for the display is called this share of a refresh
// before the refresh it is meant for: the picture's upload and the scaled
// copy fit in it, and it reaches the driver well before that refresh (a
// present that comes after it waits a whole refresh more).
constexpr double PresentAheadShare = 0.5;
// Without vsync a present starts as long before its frame is due as presents
// take, up to this.
constexpr double MaxPresentAhead = 0.008;
// After the show, the sound still in the ring is played out, for at most the
// lead and the output latency and this much more.
constexpr double DrainSlack = 0.5;
// Before the show the empty window is presented this many times back to
// back, and the first few (the renderer's set-up) are not timed.
constexpr int PresentsTried = 12;
constexpr int PresentsWarmingUp = 4;
// The display stays this long after a seek, a pause or a step (and for as
// long as the show is paused).
constexpr double DisplaySeconds = 1.5;
// Left and Right seek by this much song time.
constexpr std::int64_t SeekStep = 5 * SampleRate;
// The song positions of the retraces recorded lately, for the display.
constexpr std::size_t PositionsKept = 1024;

// A watch on a window that went away, kept to the end of the process.
X11WindowWatch* watchKeptToTheEnd = nullptr;

// SIGHUP came: the window's thread closes the window at its next look.
std::atomic<bool> hangUp{false};

void OnHangUp(int) {
    hangUp = true;
}

}  // namespace

struct LiveMachine::Impl final : OfflineMachine::Observer, Pacer {
    explicit Impl(const Options& liveOptions) : options(liveOptions) {}

    ~Impl() override {
        if (sound) sound->Close();
        sound.reset();
        // A sound device left open because its sound system stopped
        // answering would hold SDL_Quit: it goes with the process.
        if (SoundOutput::LeftOpen()) {
            if (X11WindowWatch::Gone()) {
                watchKeptToTheEnd = watch.release();
                return;
            }
            if (texture != nullptr) SDL_DestroyTexture(texture);
            if (renderer != nullptr) SDL_DestroyRenderer(renderer);
            if (window != nullptr) SDL_DestroyWindow(window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            watch.reset();
            return;
        }
        if (X11WindowWatch::Gone()) {
            // SDL would put Xlib's default error handler back before closing
            // its connections, and one of them still holds an error about
            // the dead window: the X connections close with the process.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            // The watch stays in place, and reachable, to the end.
            watchKeptToTheEnd = watch.release();
            return;
        }
        if (overlay != nullptr) SDL_DestroyTexture(overlay);
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
        watch.reset();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Options options;
    // The run's machine: the demo's thread is the only one that touches it.
    OfflineMachine* machine = nullptr;
    std::unique_ptr<SoundOutput> sound;
    std::unique_ptr<FrameTimeline> timeline;

    // SDL objects: created and used by the thread that runs Run.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Texture* overlay = nullptr;  // the display, over the picture
    std::unique_ptr<X11WindowWatch> watch;
    std::optional<X11PresentSync> presentSync;
    // The composed picture on screen, and the next one being composed.
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(FrameBytes);
    std::vector<std::uint32_t> composed = std::vector<std::uint32_t>(FrameBytes);
    bool vsync = false;
    double nominalRefresh = 1.0 / 60;

    // Keys from the window, waiting to enter the machine at its current
    // virtual time. Once the window closes ESC is held and nothing else goes in.
    std::mutex keyMutex;
    std::vector<std::uint8_t> pendingKeys;
    std::atomic<bool> keysPending{false};
    std::atomic<bool> escHeld{false};
    std::array<bool, SDL_NUM_SCANCODES> swallowed{};

    // The presenter's state (the thread that runs Run).
    TimelineFrame onScreen;
    ScreenFrames screen;
    std::function<void(const TimelineFrame&, std::int64_t)> presented;
    bool redraw = false;
    bool windowShown = false;
    bool windowGone = false;
    bool windowClosed = false;
    double lastRefreshTarget = -1.0;
    // How long a present takes to get its picture drawn.
    PresentTime presentTakes;
    bool drawReported = false;  // the last present's drawing was reported
    std::optional<RefreshModel> refresh;
    PresentStats stats;
    std::string presentMode;
    std::int64_t framesMade = 0;
    PresentStats::Sound soundStats;

    // The show's control, when the show is played through one.
    run::ShowControl* control = nullptr;
    // Demo thread: runs bound so far, and whether the last one's sound and
    // frames have started yet.
    int runsBound = 0;
    bool runStarting = false;
    // Seeks made, and the timeline's first record after the last one.
    std::atomic<std::int64_t> restarts{0};
    std::atomic<std::int64_t> firstAfterRestart{0};
    // The song positions of the retraces lately recorded, by music time.
    std::mutex positionMutex;
    std::deque<std::pair<std::int64_t, PlayPosition>> positions;

    // The window's thread: paused by the user (steps included), muted, the
    // key list asked for, until when the display stays.
    bool userPaused = false;
    bool muted = false;
    bool keyList = false;
    double displayUntil = -1.0;
    bool displayShown = false;  // the display is on screen
    std::vector<std::uint32_t> displayPixels =
        std::vector<std::uint32_t>(static_cast<std::size_t>(DisplayWidth * DisplayHeight));
    // A key that asked for a seek: when, and how many seeks had been made.
    std::optional<double> seekKeyAt;
    std::int64_t restartsAtKey = 0;

    // Pacer: the clock starts (before Run), time is about to move, a keyboard
    // routine is installed.
    void ClockStartsAt(std::int64_t sample) override {
        // A run after a seek that ended before its moment: its sound is
        // started where it stands, so that the show can end.
        if (runStarting) {
            StartRunAt(sample);
            return;
        }
        sound->StartAt(sample);
    }
    void BeforeTimeMoves(OfflineMachine& /*paced*/) override { DeliverPendingKeys(); }
    void KeyboardRoutineInstalled(OfflineMachine& paced) override {
        // A window closed before this routine was in place holds ESC, and a
        // held key keeps sending its make code: the new routine sees it at
        // once.
        if (escHeld) paced.DeliverScanCode(0x01);
    }

    // Observer: the machine renders sound (the demo waits while the sound is
    // too far ahead of the device) and reaches retraces.
    void OnAudio(std::span<const std::int16_t> interleaved) override {
        DeliverPendingKeys();
        // (The outputs of a run after a seek see a retrace first; this is
        // for one that shows nothing but sound.)
        if (runStarting)
            StartRunAt(machine->Now() - static_cast<std::int64_t>(interleaved.size() / 2));
        sound->Write(interleaved, [this] { DeliverPendingKeys(); });
    }
    void OnRetrace(const OfflineMachine::Retrace& retrace) override {
        if (runStarting) StartRunAt(retrace.sample);
        if (timeline->Record(retrace.sample, retrace.video, retrace.dac)) {
            std::lock_guard lock(positionMutex);
            positions.emplace_back(retrace.sample, retrace.position);
            if (positions.size() > PositionsKept) positions.pop_front();
        }
    }

    // Demo thread: a run after a seek shows its first retrace (or, ending
    // before its moment, starts its clock): the sound, the frames and the
    // heard clock start again at `sample`.
    void StartRunAt(std::int64_t sample) {
        runStarting = false;
        sound->RestartAt(sample);
        timeline->Clear();
        {
            std::lock_guard lock(positionMutex);
            positions.clear();
        }
        firstAfterRestart = timeline->Recorded() + 1;
        ++restarts;
    }

    // Demo thread: a run of the control's starts on `paced`.
    void BindRun(OfflineMachine& paced) {
        machine = &paced;
        if (runsBound++ == 0) return;
        // A seek: the sound so far fades out while the new run gets to its
        // moment, and keys that came before it are not the new run's.
        sound->Cut();
        runStarting = true;
        std::lock_guard lock(keyMutex);
        pendingKeys.clear();
        keysPending = false;
        if (escHeld) pendingKeys.push_back(0x01);
        keysPending = !pendingKeys.empty();
    }

    // Demo thread: the keys that came in since the last look.
    void DeliverPendingKeys() {
        if (!keysPending.load(std::memory_order_acquire)) return;
        std::vector<std::uint8_t> keys;
        {
            std::lock_guard lock(keyMutex);
            keys.swap(pendingKeys);
            keysPending = false;
        }
        for (std::uint8_t byte : keys) machine->DeliverScanCode(byte);
    }

    void QueueScanCode(std::uint8_t byte) {
        std::lock_guard lock(keyMutex);
        pendingKeys.push_back(byte);
        keysPending.store(true, std::memory_order_release);
    }

    void QueueKey(const SDL_KeyboardEvent& event) {
        if (escHeld) return;  // the window is closing: ESC stays down
        const auto key = Set1KeyFor(event.keysym.scancode);
        if (!key) return;
        std::lock_guard lock(keyMutex);
        if (key->extended) pendingKeys.push_back(0xE0);
        pendingKeys.push_back(event.type == SDL_KEYDOWN
                                  ? key->makeCode
                                  : static_cast<std::uint8_t>(key->makeCode | 0x80));
        keysPending.store(true, std::memory_order_release);
    }

    // Set before the make code goes out, so that a keyboard routine
    // installed at the same moment either gets the code from the queue or
    // sees the flag in SetKeyboardVector.
    void HoldEsc() {
        if (escHeld.exchange(true)) return;
        QueueScanCode(0x01);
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
        const WindowKey* key = FindWindowKey(code, (event.keysym.mod & KMOD_ALT) != 0,
                                             (event.keysym.mod & KMOD_SHIFT) != 0);
        if (key == nullptr) return false;
        if (key->action == WindowAction::DemoKey) {
            // The demo's key ends a paused show's scene too: the show goes
            // on to take it.
            if (event.type == SDL_KEYDOWN) GoOn();
            return false;
        }
        swallowed[code] = true;
        // Seeks and steps repeat while their key is held; the rest once.
        const bool repeats =
            key->action == WindowAction::SeekBack || key->action == WindowAction::SeekForward ||
            key->action == WindowAction::StepBack || key->action == WindowAction::StepForward;
        if (event.repeat != 0 && !repeats) return true;
        switch (key->action) {
            case WindowAction::ToggleFullscreen:
                ToggleFullscreen();
                break;
            case WindowAction::SavePicture:
                SaveScreenshot();
                break;
            case WindowAction::TogglePause:
            case WindowAction::SeekBack:
            case WindowAction::SeekForward:
            case WindowAction::PreviousScene:
            case WindowAction::NextScene:
            case WindowAction::ShowStart:
            case WindowAction::StepBack:
            case WindowAction::StepForward:
                ShowKey(key->action);
                break;
            case WindowAction::ToggleMute:
                muted = !muted;
                sound->SetMuted(muted);
                ShowDisplay();
                break;
            case WindowAction::KeyList:
                keyList = !keyList;
                ShowDisplay();
                break;
            case WindowAction::DemoKey:
                break;
        }
        return true;
    }

    // Pause, seeks and steps, for a show played through a control.
    void ShowKey(WindowAction action) {
        if (control == nullptr) return;
        bool seeks = false;
        switch (action) {
            case WindowAction::TogglePause:
                if (userPaused) {
                    GoOn();
                } else {
                    userPaused = true;
                    sound->Pause();
                    control->Pause();
                }
                break;
            case WindowAction::SeekBack:
                seeks = control->SeekBy(-SeekStep);
                break;
            case WindowAction::SeekForward:
                seeks = control->SeekBy(SeekStep);
                break;
            case WindowAction::PreviousScene:
                seeks = control->PreviousScene();
                break;
            case WindowAction::NextScene:
                seeks = control->NextScene();
                break;
            case WindowAction::ShowStart: {
                SongMoment start;
                seeks = control->SeekTo(start);
                break;
            }
            case WindowAction::StepBack:
                if (userPaused) seeks = control->StepBack();
                break;
            case WindowAction::StepForward:
                // The sound of the frames stepped through is nobody's.
                if (userPaused) {
                    sound->Discard();
                    control->StepForward();
                }
                break;
            default:
                break;
        }
        if (seeks) {
            sound->Cut();
            if (!seekKeyAt) {
                seekKeyAt = sound->Now();
                restartsAtKey = restarts;
            }
        }
        ShowDisplay();
    }

    // A paused show goes on (Space, the demo's ESC, the window closing).
    void GoOn() {
        if (!userPaused || control == nullptr) return;
        userPaused = false;
        sound->Resume();
        control->Resume();
        ShowDisplay();
    }

    // The display goes on screen (or changes) for a while.
    void ShowDisplay() {
        displayUntil = sound->Now() + DisplaySeconds;
        redraw = true;
    }

    void ToggleFullscreen() {
        if (windowGone) return;
        const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            std::fprintf(stderr, "qelth: cannot switch fullscreen: %s\n", SDL_GetError());
        }
    }

    // F12: the picture on screen, through the DAC it was shown with.
    void SaveScreenshot() {
        const std::vector<std::uint8_t> rgb = FrameToRgb(onScreen.picture.data(), onScreen.dac);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        const std::string path = UniqueScreenshotName(".", stamp);
        std::string error;
        if (media::SavePng(path, ScreenWidth, ScreenHeight, rgb, error)) {
            std::fprintf(stderr, "qelth: saved the picture as %s\n",
                         std::filesystem::absolute(path).lexically_normal().c_str());
        } else {
            std::fprintf(stderr, "qelth: %s\n", error.c_str());
        }
    }

    // Closing the window, or another client destroying it: ESC is held, the
    // running scene finishes and the show ends with its credits.
    void CloseWindow() {
        GoOn();
        HoldEsc();
        if (!windowGone) SDL_HideWindow(window);
        windowClosed = true;
    }

    void HandleEvent(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                CloseWindow();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (!TakeDisplayKey(event.key)) QueueKey(event.key);
                break;
            case SDL_AUDIODEVICEREMOVED:
                if (event.adevice.iscapture == 0) sound->LoseDevice(event.adevice.which);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    redraw = true;
                }
                break;
            case SDL_SYSWMEVENT:
                if (watch && watch->IsDestroyed(event)) {
                    windowGone = true;
                    GoOn();
                    HoldEsc();
                }
                break;
            default:
                break;
        }
    }

    void HandleEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) HandleEvent(event);
        // SIGHUP (the terminal went away) ends the show as closing the
        // window does; SDL itself turns SIGINT and SIGTERM into SDL_QUIT.
        if (hangUp.exchange(false) && !windowClosed) CloseWindow();
        if (!windowGone && X11WindowWatch::Gone()) {
            windowGone = true;
            GoOn();
            HoldEsc();
        }
    }

    // Sleeps until `seconds` on the sound's clock, or until an event comes
    // (false then).
    bool WaitUntil(double seconds) {
        for (;;) {
            const double remaining = seconds - sound->Now();
            if (remaining <= 0) return true;
            const int wholeMs = static_cast<int>(remaining * 1000);
            // With the window gone SDL could only wake the wait through it.
            if (wholeMs >= 1 && !windowGone) {
                if (SDL_WaitEventTimeout(nullptr, wholeMs) == 1) return false;
            } else {
                std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
            }
        }
    }

    // Before the show: the empty window presented a few times back to back.
    // A renderer whose vsync waits for the display returns about once a
    // refresh; one that only claims it returns as soon as its work is done.
    bool PresentsWait() {
        std::vector<double> returns;
        for (int i = 0; i < PresentsTried; ++i) {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderPresent(renderer);
            returns.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
        }
        // The first presents set the renderer up and take longer.
        returns.erase(returns.begin(), returns.begin() + PresentsWarmingUp);
        return PresentsWaitForRefresh(returns, nominalRefresh);
    }

    // The composed picture of `frame`, through its DAC, into `composed`.
    void Compose(const TimelineFrame& frame) {
        std::array<std::uint32_t, 256> argb{};
        for (int i = 0; i < 256; ++i) {
            const DacColor color = frame.dac[i];
            argb[i] = 0xFF000000u | (std::uint32_t{ExpandDacComponent(color.red)} << 16) |
                      (std::uint32_t{ExpandDacComponent(color.green)} << 8) |
                      ExpandDacComponent(color.blue);
        }
        for (std::size_t i = 0; i < FrameBytes; ++i) composed[i] = argb[frame.picture[i]];
    }

    // Puts the composed picture on screen; returns when the X server
    // reported drawing it (Present).
    std::optional<double> Draw() {
        const bool same = windowShown && composed == pixels;
        pixels.swap(composed);
        SDL_UpdateTexture(texture, nullptr, pixels.data(), ScreenWidth * 4);
        return Present(same, false);
    }

    // The picture on screen drawn again (after a resize or an expose).
    void Redraw() { Present(windowShown, true); }

    // Whether the display belongs on screen now.
    bool DisplayWanted() const {
        return control != nullptr && (userPaused || keyList || sound->Now() < displayUntil);
    }

    // What the display shows for the picture on screen.
    DisplayState DisplayFor(const TimelineFrame& frame) {
        DisplayState state;
        state.sample = frame.sample;
        state.paused = userPaused;
        state.muted = muted;
        state.keyList = keyList;
        {
            std::lock_guard lock(positionMutex);
            const auto at =
                std::find_if(positions.rbegin(), positions.rend(),
                             [&](const auto& entry) { return entry.first <= frame.sample; });
            if (at != positions.rend()) state.position = at->second;
        }
        const run::ShowControl::Landmarks landmarks = control->KnownLandmarks();
        state.showEnd = landmarks.end;
        const auto sequence = scenes::ShowSequence();
        for (const auto& [scene, start] : landmarks.sceneStarts) {
            state.sceneStarts.push_back(start);
            if (start <= frame.sample && scene < sequence.size())
                state.scene = std::string(sequence[scene].name);
        }
        return state;
    }

    // The display, drawn into its texture and laid over `target`.
    void DrawDisplayOver(const SDL_Rect& target) {
        if (overlay == nullptr) {
            overlay = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, DisplayWidth, DisplayHeight);
            if (overlay == nullptr) return;
            SDL_SetTextureBlendMode(overlay, SDL_BLENDMODE_BLEND);
        }
        DrawDisplay(DisplayFor(onScreen), displayPixels);
        SDL_UpdateTexture(overlay, nullptr, displayPixels.data(), DisplayWidth * 4);
        SDL_RenderCopy(renderer, overlay, nullptr, &target);
    }

    std::optional<double> Present(bool sameRgb, bool redrawn) {
        const bool synced = presentSync && !windowGone;
        if (synced) presentSync->BeforePresent();
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer, &width, &height);
        const auto rect = PictureRect(width, height, options.integerScaling);
        const SDL_Rect target{rect[0], rect[1], rect[2], rect[3]};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        displayShown = DisplayWanted();
        if (displayShown) DrawDisplayOver(target);
        SDL_RenderPresent(renderer);
        std::optional<double> drawn;
        if (synced) {
            if (const auto moment = presentSync->Wait()) drawn = sound->Seconds(*moment);
        }
        stats.Presented(sameRgb, redrawn);
        windowShown = true;
        redraw = false;
        return drawn;
    }

    // Puts record `chosen` on screen unless its composed picture is the one
    // already there; either way it counts as shown, seen when the X server
    // drew it (as the present returns when it says nothing); one that needed
    // no present has no lag.
    void Show(const TimelineEntry& chosen) {
        TimelineFrame frame;
        if (chosen.number < firstAfterRestart || !timeline->Copy(chosen.number, frame)) return;
        Compose(frame);
        double seen = sound->Now();
        const bool changes = !windowShown || composed != pixels;
        if (changes) {
            const double called = seen;
            const std::optional<double> drawn = Draw();
            const double returned = sound->Now();
            if (refresh) refresh->OnPresented(called, returned);
            // A renderer may go on working after its picture is drawn.
            seen = SeenMoment(called, returned, drawn);
            drawReported = drawn.has_value();
            presentTakes.Add(std::min(seen - called, MaxPresentAhead));
        }
        onScreen = frame;
        const std::int64_t heardThen = sound->HeardAt(seen);
        // A paused show's pictures are not late: they are shown as they come;
        // nor is a picture taken just before a seek cleared it away, which
        // the heard clock of the new moment does not time; nor one already on
        // screen, which has no moment of its own to be seen at.
        if (userPaused || chosen.number < firstAfterRestart || !changes) {
            stats.ShownWithoutLag();
        } else {
            stats.Shown(chosen.sample, heardThen);
        }
        if (seekKeyAt && restarts > restartsAtKey && chosen.number >= firstAfterRestart) {
            stats.SeekShown((seen - *seekKeyAt) * 1000.0);
            seekKeyAt.reset();
        }
        if (presented) presented(frame, heardThen);
    }

    // The frame to show next while paused: the newest, whatever is heard.
    std::optional<TimelineEntry> NextWhilePaused() {
        const std::vector<TimelineEntry> entries = timeline->Entries();
        return screen.Next(entries, std::numeric_limits<std::int64_t>::max() / 2, 0);
    }

    // Vsync: at each refresh, the frame whose retrace is heard when the
    // refresh is seen.
    void PresentAtRefresh() {
        // A picture is seen when the server draws it: a present starts as
        // long before as presents typically take to get their pictures drawn
        // (also where presents wait for a refresh after that, as SDL's
        // simulated vsync does). Where the server does not say, a present
        // that waits for the refresh is called well before it, and one that
        // does not as long before as presents take.
        const double ahead = refresh->FollowsPresents() && !drawReported
                                 ? refresh->Period() * PresentAheadShare
                                 : presentTakes.Typical();
        const double target = refresh->NextTarget(sound->Now(), ahead, lastRefreshTarget);
        if (!WaitUntil(target - ahead)) return;
        lastRefreshTarget = target;
        const std::int64_t lead = ChoiceLeadSamples(refresh->Period());
        std::int64_t heard = sound->HeardAt(target);
        if (!refresh->FollowsPresents()) {
            // A present that is drawn sooner than presents typically take
            // (after a busy spell made them slow) shows its picture at once:
            // even then it is no more than half a refresh early.
            const auto halfRefresh = static_cast<std::int64_t>(refresh->Period() * SampleRate / 2);
            heard = std::min(heard, sound->HeardAt(sound->Now()) + halfRefresh - lead);
        }
        const std::vector<TimelineEntry> entries = timeline->Entries();
        const auto chosen = userPaused ? NextWhilePaused() : screen.Next(entries, heard, lead);
        if (chosen) {
            Show(*chosen);
        } else if (redraw || displayShown != DisplayWanted()) {
            // Only the display changed (it came, went or moved on).
            Redraw();
        }
    }

    // Immediate: each frame as soon as its retrace is heard.
    void PresentImmediately() {
        if (userPaused) {
            if (const auto chosen = NextWhilePaused()) {
                Show(*chosen);
            } else {
                if (redraw || displayShown != DisplayWanted()) Redraw();
                WaitUntil(sound->Now() + 1.0 / 70);
            }
            return;
        }
        if (displayShown != DisplayWanted()) Redraw();
        const std::vector<TimelineEntry> entries = timeline->Entries();
        const auto next = std::find_if(entries.begin(), entries.end(), [&](const TimelineEntry& e) {
            return e.number > screen.OnScreen();
        });
        if (next == entries.end()) {
            if (redraw) Redraw();
            // Nothing new yet: look again a retrace later.
            WaitUntil(sound->Now() + 1.0 / 70);
            return;
        }
        // A frame is seen as its present returns: start the present that
        // long before its retrace is heard.
        const double takes = presentTakes.Typical();
        if (!WaitUntil(sound->TimeOfHeard(next->sample) - takes)) return;
        const std::int64_t heardAtReturn = sound->HeardAt(sound->Now() + takes);
        if (const auto chosen = screen.Next(entries, heardAtReturn, 0)) {
            Show(*chosen);
        }
    }

    void PresentOnce() {
        // A hidden or dead window shows nothing (and a present to it may
        // wait for a refresh that never comes): the show plays out unseen.
        if (windowGone || windowClosed) {
            WaitUntil(sound->Now() + 0.01);
            return;
        }
        // No picture before what is heard is known.
        if (!sound->ClockKnown()) {
            WaitUntil(sound->Now() + 0.002);
            return;
        }
        if (refresh) {
            PresentAtRefresh();
        } else {
            PresentImmediately();
        }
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
    // Before the renderer, whose helper threads take this thread's priority.
    RaiseThisThreadsPriority();
    auto impl = std::make_unique<Impl>(options);
    impl->presented = options.presented;
    struct sigaction action {};
    action.sa_handler = OnHangUp;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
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
    const bool wantVsync = options.present != Options::Present::Immediate;
    if (wantVsync) impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (impl->renderer == nullptr) impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
    if (impl->renderer == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(impl->renderer, &info);
    impl->vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // Vsync that SDL only simulates holds each present on a timer of its
    // own: the window paces itself on the display's rate without it.
    const bool simulatedVsync = VsyncIsSimulated(info);
    if (simulatedVsync) SDL_RenderSetVSync(impl->renderer, 0);
    // --present vsync on a renderer without it still paces at the display's
    // rate, as a virtual display.
    const bool useRefresh = options.present == Options::Present::VSync ||
                            (options.present == Options::Present::Auto && impl->vsync);
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(impl->window), &mode) == 0 &&
        mode.refresh_rate > 0) {
        impl->nominalRefresh = 1.0 / mode.refresh_rate;
    }
    if (useRefresh) {
        impl->refresh.emplace(impl->nominalRefresh);
        // The presents set the renderer up also where their timing says
        // nothing.
        const bool presentsWait = impl->PresentsWait();
        impl->refresh->FollowPresents(!simulatedVsync && presentsWait);
    }
    impl->presentMode = useRefresh ? "vsync" : "immediate";
    impl->texture = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight);
    if (impl->texture == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }

    // Only now: making a renderer may replace the window's X window with one
    // of another visual.
    impl->watch = std::make_unique<X11WindowWatch>(impl->window);
    impl->presentSync.emplace(impl->window);

    impl->sound = std::make_unique<SoundOutput>(options.audioLatencyMs);
    // Frames waiting to be seen cover the lead and the output latency; the
    // ring holds them with room to spare.
    const double ahead =
        static_cast<double>(SoundOutput::MaxLeadSamples + impl->sound->LatencySamples()) /
        SampleRate;
    impl->timeline = std::make_unique<FrameTimeline>(
        static_cast<std::size_t>(std::ceil((ahead + 0.25) * 70.086)) + 4);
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

void LiveMachine::Attach(OfflineMachine& machine) {
    impl_->machine = &machine;
    machine.AddObserver(*impl_);
    machine.SetPacer(impl_.get());
    impl_->ClockStartsAt(machine.Now());
}

void LiveMachine::Control(run::ShowControl& control) {
    impl_->control = &control;
}

void LiveMachine::Bind(OfflineMachine& machine) {
    impl_->BindRun(machine);
}

OfflineMachine::Observer& LiveMachine::Observer() {
    return *impl_;
}

platform::Pacer& LiveMachine::Pacer() {
    return *impl_;
}

int LiveMachine::Run(const std::function<int()>& demo) {
    Impl& m = *impl_;
    std::atomic<bool> finished{false};
    int status = 0;
    std::exception_ptr failure;
    std::thread mainLine([&] {
        RaiseThisThreadsPriority();
        try {
            status = demo();
        } catch (...) {
            failure = std::current_exception();
        }
        m.sound->Finish();
        finished = true;
    });
    pthread_setname_np(mainLine.native_handle(), "qelth-demo");

    std::optional<double> drainUntil;
    for (;;) {
        m.HandleEvents();
        if (finished) {
            // The sound still in the ring is heard, and its frames shown.
            if (!drainUntil) {
                const double left =
                    static_cast<double>(m.sound->Written() - m.sound->HeardAt(m.sound->Now())) /
                    SampleRate;
                drainUntil = m.sound->Now() + std::max(left, 0.0) + DrainSlack;
            }
            if (m.sound->Drained() || m.sound->Now() > *drainUntil) break;
        }
        m.PresentOnce();
    }
    m.sound->Stop();
    mainLine.join();
    m.framesMade = m.timeline->Recorded();
    m.soundStats = {m.sound->Underruns(), m.sound->Dropouts()};
    for (std::int64_t i = 0; i < m.restarts; ++i) m.stats.SeekMade();
    // Closing never waits for a sound system that stopped answering.
    m.sound->Close();
    if (failure) std::rethrow_exception(failure);
    return status;
}

std::optional<std::string> LiveMachine::StatsLine() const {
    if (!impl_->windowShown) return std::nullopt;
    return impl_->stats.Line(impl_->framesMade, impl_->soundStats, impl_->presentMode);
}

}  // namespace qelth::live
