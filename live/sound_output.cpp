#include "live/sound_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/machine.hpp"

namespace qelth::live {
namespace {

using platform::SampleRate;

constexpr int DeviceBufferFrames = 1024;
// Room in the ring beyond the lead, for a device that takes its buffers late.
constexpr std::size_t RingFrames = SoundOutput::MaxLeadSamples + SampleRate / 2;
// A pause, a seek or muting fades the sound out or in over this (5 ms).
constexpr std::size_t FadeFrames = SampleRate * 5 / 1000;
// How long a restart waits for the device to fade the old sound out before
// it drops it anyway.
constexpr auto FadeOutWait = std::chrono::milliseconds(200);
// Waking a machine that is past the lead: until it is this much under it.
constexpr std::int64_t ThrottleMargin = SampleRate * 5 / 1000;
// What a PulseAudio stream is asked to hold (its buffer and the sink's
// latency): the sound between the machine and the ear is this and the lead.
constexpr std::int64_t PulseLatencySamples = SampleRate * 30 / 1000;

// A device that could not be closed in time, left open to the end.
std::atomic<bool> deviceLeftOpen{false};

// The PulseAudio stream is tried first unless SDL is asked for another
// driver by name.
bool TryPulse() {
    const char* wanted = SDL_getenv("SDL_AUDIODRIVER");
    if (wanted == nullptr || *wanted == 0) return true;
    const std::string_view driver = wanted;
    return driver == "pulseaudio" || driver == "pipewire";
}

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

// What the driver buffers beyond SDL's own buffer. A sound server
// (PulseAudio, PipeWire) takes SDL's buffer as its stream buffer and adds
// only its sink's latency: about 5 ms on a PulseAudio null sink (pactl's
// "Sink Latency"). ALSA holds about one more period; the dummy and disk
// drivers take each buffer as it is due.
std::int64_t DriverLatencyEstimate(std::string_view driver, int bufferFrames) {
    if (driver == "dummy" || driver == "disk") return 0;
    if (driver == "pulseaudio" || driver == "pipewire") return SampleRate * 5 / 1000;
    return bufferFrames;
}

}  // namespace

SoundOutput::SoundOutput(std::optional<int> driverLatencyMs)
    : ring_(RingFrames, FadeFrames),
      throttle_(MinLeadSamples, MaxLeadSamples, ThrottleMargin),
      overridden_(driverLatencyMs.has_value()) {
    std::string why;
    if (TryPulse()) {
        PulseStream::Options options;
        options.targetLatencySamples = PulseLatencySamples;
        pulse_ = PulseStream::Open(
            options, ring_, deliveries_, [this] { return Now(); }, why);
    }
    if (pulse_) {
        outputName_ = "pulse";
        // The stream reports what is heard; an override replaces that by
        // what was handed to the server minus the given latency.
        latency_ = driverLatencyMs ? std::int64_t{*driverLatencyMs} * SampleRate / 1000
                                   : pulse_->LatencySamples();
        return;
    }
    OpenSdl(driverLatencyMs);
}

void SoundOutput::OpenSdl(std::optional<int> driverLatencyMs) {
    SDL_AudioSpec wanted{};
    wanted.freq = SampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = DeviceBufferFrames;
    wanted.callback = Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    {
        // Sound libraries report every driver they fail to open on stderr;
        // the one line that matters is ours, below.
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        }
    }
    if (device_ == 0) {
        std::fprintf(stderr, "qelth: no sound device (%s); the show runs silently\n",
                     SDL_GetError());
        deviceGone_ = true;
        return;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    outputName_ = std::string("sdl:") + (driver != nullptr ? driver : "");
    const std::int64_t driverLatency =
        driverLatencyMs ? std::int64_t{*driverLatencyMs} * SampleRate / 1000
                        : DriverLatencyEstimate(driver != nullptr ? driver : "", obtained.samples);
    latency_ = obtained.samples + driverLatency;
}

SoundOutput::~SoundOutput() {
    Close();
}

bool SoundOutput::LeftOpen() {
    return deviceLeftOpen;
}

void SoundOutput::Close() {
    std::lock_guard lock(clockMutex_);
    // libpulse's connection is dropped without waiting for the server.
    pulse_.reset();
    if (device_ == 0) return;
    const SDL_AudioDeviceID device = device_;
    device_ = 0;
    // SDL's close waits for its driver's thread, which waits for the sound
    // system: a device that stopped taking sound stays open (it goes with
    // the process), and any other gets a moment to close.
    if (deviceGone_) {
        deviceLeftOpen = true;
        return;
    }
    auto closed = std::make_shared<std::atomic<bool>>(false);
    std::thread([device, closed] {
        SDL_CloseAudioDevice(device);
        *closed = true;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!*closed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!*closed) deviceLeftOpen = true;
}

std::int64_t SoundOutput::Underruns() const {
    return ring_.Underruns() + (pulse_ ? pulse_->Underruns() : 0);
}

std::int64_t SoundOutput::Dropouts() const {
    return pulse_ ? pulse_->Dropouts() : 0;
}

void SoundOutput::StartAt(std::int64_t sample) {
    if (started_) {
        RestartAt(sample);
        return;
    }
    std::lock_guard lock(clockMutex_);
    startSample_ = sample;
    written_ = sample;
    segmentMusic_ = sample;
    segmentBase_ = ring_.Consumed();
}

void SoundOutput::RestartAt(std::int64_t sample) {
    discard_ = false;
    discontinuous_ = false;
    if (started_ && !deviceGone_) {
        // The old sound fades out on the device before it goes.
        ring_.Hold();
        held_ = true;
        const auto until = std::chrono::steady_clock::now() + FadeOutWait;
        while (!ring_.Holding() && std::chrono::steady_clock::now() < until && !stopping_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(clockMutex_);
    cut_ = false;
    LockReader();
    ring_.DropUnread();
    UnlockReader();
    segmentMusic_ = sample;
    segmentBase_ = ring_.Consumed();
    written_ = sample;
    if (!started_) {
        startSample_ = sample;
        return;
    }
    held_ = true;
    // The picture waits at the new moment until its sound starts.
    standing_ = sample;
    if (deviceGone_) TryReleaseLocked(false);
}

void SoundOutput::Pause() {
    userPaused_ = true;
    std::lock_guard lock(clockMutex_);
    HoldLocked();
}

void SoundOutput::Cut() {
    std::lock_guard lock(clockMutex_);
    cut_ = true;
    HoldLocked();
}

void SoundOutput::HoldLocked() {
    if (held_) return;
    held_ = true;
    if (!deviceGone_) {
        // The device plays what it has, fades out and stands; the clock stops
        // with what it was given.
        ring_.Hold();
    } else if (clock_ && clock_->Running()) {
        standing_ = clock_->Heard(Now());
    }
}

void SoundOutput::Discard() {
    discontinuous_ = true;
    discard_ = true;
}

void SoundOutput::Resume() {
    userPaused_ = false;
    discard_ = false;
    std::lock_guard lock(clockMutex_);
    TryReleaseLocked(false);
}

void SoundOutput::TryReleaseLocked(bool force) {
    if (!held_) return;
    if (!force && (userPaused_ || discontinuous_ || cut_)) return;
    if (!started_) {
        // A pause or a cut before the device started asked the ring to hold
        // too: a device started on a holding ring would play silence and
        // take nothing, and the machine would wait for room for ever.
        ring_.Release();
        held_ = false;
        standing_.reset();
        return;
    }
    if (deviceGone_) {
        // The wall clock goes on from where it stood, or from the new moment.
        const std::int64_t from =
            standing_ ? *standing_ : (clock_ ? clock_->Heard(Now()) : startSample_);
        NewClockLocked(from, ring_.Consumed());
    } else {
        // Nothing is released before the device has faded out (the sound
        // after the hold then follows on from the frame it holds at), nor
        // before the lead is there.
        if (!ring_.Holding()) {
            // Not faded out yet: the sound never stopped, and the clock
            // goes on as it was, unless the sound was cut.
            if (standing_) {
                if (!force) return;
                NewClockLocked(segmentMusic_ + (ring_.Consumed() - segmentBase_), ring_.Consumed());
                standing_.reset();
            }
            ring_.Release();
            held_ = false;
            return;
        }
        const std::int64_t base = ring_.Consumed();
        if (!force && ring_.Written() - base < lead_ && !ring_.Finished()) return;
        NewClockLocked(segmentMusic_ + (base - segmentBase_), base);
        ring_.Release();
    }
    standing_.reset();
    held_ = false;
}

void SoundOutput::NewClockLocked(std::int64_t sample, std::int64_t base) {
    FeedClockLocked();
    live::HeardClock::Options options;
    options.startSample = sample;
    const bool onDevice = !deviceGone_ && (device_ != 0 || pulse_ != nullptr);
    options.latencySamples = onDevice ? latency_ : 0;
    if (pulse_) {
        options.useReportedHeard = !overridden_;
        options.reportsOnceKnown = true;
        if (options.useReportedHeard) options.latencySamples = 0;
    }
    clock_.emplace(options);
    clockBase_ = base;
    clockFrom_ = Now();
    if (onDevice) {
        clock_->StartDevice(clockFrom_);
    } else {
        clock_->StartWallClock(clockFrom_);
    }
}

void SoundOutput::FeedClockLocked() {
    deliveries_.Drain([&](live::Delivery delivery) {
        // What the device did before the running clock started, and the
        // sound before its start, are the last clock's.
        if (!clock_ || delivery.seconds < clockFrom_ || delivery.delivered < clockBase_) return;
        delivery.delivered -= clockBase_;
        if (delivery.heard >= 0) {
            if (delivery.heard < clockBase_) return;  // still the sound before the start
            delivery.heard -= clockBase_;
        }
        clock_->OnDelivery(delivery);
    });
}

void SoundOutput::LockReader() {
    if (device_ != 0) SDL_LockAudioDevice(device_);
    if (pulse_) pulse_->LockReader();
}

void SoundOutput::UnlockReader() {
    if (pulse_) pulse_->UnlockReader();
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

double SoundOutput::Now() const {
    return Seconds(std::chrono::steady_clock::now());
}

double SoundOutput::Seconds(std::chrono::steady_clock::time_point moment) const {
    return std::chrono::duration<double>(moment - epoch_).count();
}

void SoundOutput::Callback(void* self, Uint8* stream, int bytes) {
    auto& output = *static_cast<SoundOutput*>(self);
    const auto frames = static_cast<std::size_t>(bytes) / (2 * sizeof(std::int16_t));
    output.ring_.Read(reinterpret_cast<std::int16_t*>(stream), frames);
    output.deliveries_.Append({output.Now(), output.ring_.Consumed()});
}

void SoundOutput::Start() {
    std::lock_guard lock(clockMutex_);
    if (started_) return;
    if (!clock_) {
        live::HeardClock::Options options;
        options.startSample = startSample_;
        const bool onDevice = device_ != 0 || pulse_ != nullptr;
        options.latencySamples = onDevice ? latency_ : 0;
        if (pulse_) {
            // Reported heard samples are used as they are, unless overridden.
            options.useReportedHeard = !overridden_;
            options.reportsOnceKnown = true;
            if (options.useReportedHeard) options.latencySamples = 0;
        }
        clock_.emplace(options);
        clockBase_ = segmentBase_;
    }
    if (!clock_->Running()) {
        if (pulse_ && !deviceGone_) {
            clock_->StartDevice(Now());
            pulse_->Start();
        } else if (device_ != 0 && !deviceGone_) {
            clock_->StartDevice(Now());
            SDL_PauseAudioDevice(device_, 0);
        } else {
            clock_->StartWallClock(Now());
        }
    }
    started_ = true;
}

void SoundOutput::WriteToRing(std::span<const std::int16_t> interleaved) {
    // device_ changes under the clock's lock on the window's thread; the
    // atomic flag is what this (the demo's) thread may read.
    if (deviceGone_) return;
    // The throttle keeps the ring under its capacity; a device that has
    // stopped taking buffers without being reported gone leaves it full, and
    // then the sound goes nowhere rather than the show stopping.
    for (int tries = 0; !interleaved.empty() && tries < 200 && !stopping_; ++tries) {
        const std::size_t frames = ring_.Write(interleaved);
        interleaved = interleaved.subspan(2 * frames);
        if (!interleaved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double SoundOutput::ThrottleWait() {
    std::lock_guard lock(clockMutex_);
    FeedClockLocked();
    const double now = Now();
    // A device that stopped taking sound without being reported gone would
    // hold the show (and a closed window's end of it) for as long as it is
    // stuck: it counts as gone. It is paused, not closed, since closing waits
    // for a driver that may never return.
    if ((device_ != 0 || pulse_) && !deviceGone_ && clock_->DeviceSilent(now)) {
        if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
        if (pulse_) pulse_->Pause();
        DropDeviceLocked("qelth: the sound device stopped taking sound; the show goes on silently");
    }
    AdaptLeadLocked(now);
    return throttle_.WaitSeconds(written_, clock_->Consumed(now));
}

void SoundOutput::AdaptLeadLocked(double now) {
    const std::int64_t stalls = Underruns() + Dropouts();
    if (stalls > stallsSeen_) {
        stallsSeen_ = stalls;
        throttle_.OnStall(now);
    } else {
        throttle_.Relax(now);
    }
    if (throttle_.Lead() == lead_) return;
    // The PulseAudio stream's buffer follows: a server that was late once
    // (its thread starved) gets as much more room as the machine does.
    if (pulse_ && !deviceGone_) {
        pulse_->SetTargetLatency(PulseLatencySamples * throttle_.Lead() / MinLeadSamples);
    }
    lead_ = throttle_.Lead();
}

void SoundOutput::Finish() {
    if (discontinuous_) RestartAt(written_);
    ring_.Finish();
    if (!started_) Start();
    std::lock_guard lock(clockMutex_);
    TryReleaseLocked(true);
}

std::int64_t SoundOutput::HeardAt(double seconds) {
    std::lock_guard lock(clockMutex_);
    if (standing_) return *standing_;
    if (!clock_ || !clock_->Running()) return startSample_;
    FeedClockLocked();
    const double now = Now();
    const std::int64_t heard = clock_->Heard(now);
    return heard + static_cast<std::int64_t>((seconds - now) * SampleRate);
}

double SoundOutput::TimeOfHeard(std::int64_t sample) {
    std::lock_guard lock(clockMutex_);
    const double now = Now();
    if (standing_ || !clock_ || !clock_->Running()) return now + 0.005;
    FeedClockLocked();
    return clock_->TimeOfHeard(sample, now);
}

bool SoundOutput::ClockKnown() {
    std::lock_guard lock(clockMutex_);
    // A picture standing at a moment, or a paused show, waits for nothing.
    if (standing_ || userPaused_) return true;
    if (!clock_ || !clock_->Running()) return false;
    FeedClockLocked();
    return clock_->Known(Now());
}

bool SoundOutput::Drained() {
    return HeardAt(Now()) >= written_;
}

void SoundOutput::LoseDevice(SDL_AudioDeviceID device) {
    std::lock_guard lock(clockMutex_);
    if (device == 0 || device != device_ || deviceGone_) return;
    DropDeviceLocked("qelth: the sound device is gone; the show goes on silently");
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void SoundOutput::DropDeviceLocked(const char* why) {
    deviceGone_ = true;
    if (clock_) {
        FeedClockLocked();
        clock_->LoseDevice(Now());
    } else {
        // Not started yet: the wall clock takes over from the start.
        live::HeardClock::Options options;
        options.startSample = startSample_;
        clock_.emplace(options);
        if (started_) clock_->StartWallClock(Now());
    }
    std::fprintf(stderr, "%s\n", why);
}

}  // namespace qelth::live
