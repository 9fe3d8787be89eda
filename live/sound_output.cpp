#include "live/sound_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <thread>

#include "platform/machine.hpp"

namespace qelth::live {
namespace {

using platform::SampleRate;

constexpr int DeviceBufferFrames = 1024;
// Room in the ring beyond the lead, for a device that takes its buffers late.
constexpr std::size_t RingFrames = SoundOutput::LeadSamples + SampleRate / 2;
// Waking a machine that is past the lead: until it is this much under it.
constexpr std::int64_t ThrottleMargin = SampleRate * 20 / 1000;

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
    : ring_(RingFrames), throttle_(LeadSamples, ThrottleMargin) {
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
    const std::int64_t driverLatency =
        driverLatencyMs ? std::int64_t{*driverLatencyMs} * SampleRate / 1000
                        : DriverLatencyEstimate(driver != nullptr ? driver : "", obtained.samples);
    latency_ = obtained.samples + driverLatency;
}

SoundOutput::~SoundOutput() {
    std::lock_guard lock(clockMutex_);
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void SoundOutput::StartAt(std::int64_t sample) {
    std::lock_guard lock(clockMutex_);
    startSample_ = sample;
    written_ = sample;
}

double SoundOutput::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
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
        platform::HeardClock::Options options;
        options.startSample = startSample_;
        options.latencySamples = device_ != 0 ? latency_ : 0;
        clock_.emplace(options);
    }
    if (!clock_->Running()) {
        if (device_ != 0 && !deviceGone_) {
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
    deliveries_.Drain([&](const platform::Delivery& delivery) { clock_->OnDelivery(delivery); });
    const double now = Now();
    // A device that stopped taking sound without being reported gone would
    // hold the show (and a closed window's end of it) for as long as it is
    // stuck: it counts as gone. It is paused, not closed, since closing waits
    // for a driver that may never return.
    if (device_ != 0 && !deviceGone_ && clock_->DeviceSilent(now)) {
        SDL_PauseAudioDevice(device_, 1);
        DropDeviceLocked("qelth: the sound device stopped taking sound; the show goes on silently");
    }
    return throttle_.WaitSeconds(written_, clock_->Consumed(now));
}

void SoundOutput::Finish() {
    ring_.Finish();
    if (!started_) Start();
}

std::int64_t SoundOutput::HeardAt(double seconds) {
    std::lock_guard lock(clockMutex_);
    if (!clock_ || !clock_->Running()) return startSample_;
    deliveries_.Drain([&](const platform::Delivery& delivery) { clock_->OnDelivery(delivery); });
    const double now = Now();
    const std::int64_t heard = clock_->Heard(now);
    return heard + static_cast<std::int64_t>((seconds - now) * SampleRate);
}

double SoundOutput::TimeOfHeard(std::int64_t sample) {
    std::lock_guard lock(clockMutex_);
    const double now = Now();
    if (!clock_ || !clock_->Running()) return now + 0.005;
    deliveries_.Drain([&](const platform::Delivery& delivery) { clock_->OnDelivery(delivery); });
    return clock_->TimeOfHeard(sample, now);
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
        deliveries_.Drain(
            [&](const platform::Delivery& delivery) { clock_->OnDelivery(delivery); });
        clock_->LoseDevice(Now());
    } else {
        // Not started yet: the wall clock takes over from the start.
        platform::HeardClock::Options options;
        options.startSample = startSample_;
        clock_.emplace(options);
        if (started_) clock_->StartWallClock(Now());
    }
    std::fprintf(stderr, "%s\n", why);
}

}  // namespace qelth::live
