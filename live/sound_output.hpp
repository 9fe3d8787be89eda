// The live show's sound: a PulseAudio stream (PulseAudio or PipeWire's
// PulseAudio server) or, failing that, the SDL audio device, fed from a ring
// that the machine fills, and the heard clock over it. Without a device
// (none could be opened, or it went away) the sound goes nowhere and the
// heard clock is the wall clock, with the same timing.
//
// The machine's thread writes and waits (Write); the device's callback (or
// libpulse's thread) only copies from the ring and notes the time; any
// thread may ask the clock (a lock guards the clock, never taken by the
// callback). The machine may run a lead ahead of what the device took: short
// (what the longest compute stretch needs, with room), and longer after each
// time the device ran dry, shrinking back when it has not for a while.
#pragma once

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "live/pulse_stream.hpp"
#include "live/timing/audio_ring.hpp"
#include "live/timing/delivery_log.hpp"
#include "live/timing/heard_clock.hpp"
#include "live/timing/throttle.hpp"
#include "platform/machine.hpp"

namespace qelth::live {

class SoundOutput {
  public:
    // How far the machine's sound may run ahead of what the device took, at
    // first and at most. The longest stretch the demo computes without
    // waiting is under 2 ms on a desktop (bench: BM_LongestComputeStretch).
    static constexpr std::int64_t MinLeadSamples = platform::SampleRate * 30 / 1000;
    static constexpr std::int64_t MaxLeadSamples = platform::SampleRate * 150 / 1000;

    // Opens a PulseAudio stream, or the default SDL device (paused), or,
    // failing both, says so on stderr and goes on without one.
    // `driverLatencyMs` overrides what the output reports or, for SDL, the
    // estimate of the driver's buffering.
    explicit SoundOutput(std::optional<int> driverLatencyMs);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Music time at which the sound starts (before the first Write).
    void StartAt(std::int64_t sample);

    // Machine side: the next stretch of sound. Starts the device once the
    // ring holds the lead, then waits while the sound is past the lead.
    // `whileWaiting` runs now and then as it waits (keys go in there).
    template <typename WhileWaiting>
    void Write(std::span<const std::int16_t> interleaved, WhileWaiting whileWaiting);
    // The show is over: let the ring run dry without counting underruns.
    void Finish();
    // Wakes a machine that waits, for good (the window is going away).
    void Stop() { stopping_ = true; }

    // Seconds on the steady clock the heard clock runs on.
    double Now() const;
    // The same seconds of a steady-clock moment.
    double Seconds(std::chrono::steady_clock::time_point moment) const;
    // The sample heard at `seconds` (now or soon: projected from now).
    std::int64_t HeardAt(double seconds);
    // When `sample` will be heard.
    double TimeOfHeard(std::int64_t sample);
    bool Started() const { return started_; }
    // Whether the heard sample is known yet (the sound plays, and a
    // PulseAudio stream has said what it plays): no picture is chosen before.
    bool ClockKnown();
    // All the sound written has been heard.
    bool Drained();
    std::int64_t Written() const { return written_; }

    // The device is gone (SDL_AUDIODEVICEREMOVED for `device`): the clock
    // goes on from where it stood, the sound goes nowhere.
    void LoseDevice(SDL_AudioDeviceID device);
    // The ring was empty when the device wanted sound (the machine fell behind).
    std::int64_t Underruns() const;
    // The sound system ran dry (only a PulseAudio stream reports it).
    std::int64_t Dropouts() const;
    std::int64_t LatencySamples() const { return latency_; }
    // What plays the sound: "pulse", "sdl:DRIVER" or "none".
    const std::string& OutputName() const { return outputName_; }
    // Closes the device unless closing could wait for a sound system that
    // stopped answering (then it is left to the end of the process).
    void Close();
    // True once a device was left open because it had stopped answering.
    static bool LeftOpen();

  private:
    static void Callback(void* self, Uint8* stream, int bytes);
    void Start();
    void WriteToRing(std::span<const std::int16_t> interleaved);
    double ThrottleWait();
    // With the clock's lock held: the clock goes on with the wall clock from
    // where it stood and the sound goes nowhere; says `why` on stderr.
    void DropDeviceLocked(const char* why);

    void OpenSdl(std::optional<int> driverLatencyMs);
    // With the clock's lock held: a new dropout or underrun lengthens the
    // lead; a long while without one shortens it again.
    void AdaptLeadLocked(double now);

    std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
    live::AudioRing ring_;
    live::DeliveryLog deliveries_;
    live::Throttle throttle_;
    std::mutex clockMutex_;  // the clock and the device's opening and closing
    std::optional<live::HeardClock> clock_;
    std::unique_ptr<PulseStream> pulse_;
    SDL_AudioDeviceID device_ = 0;
    std::string outputName_ = "none";
    std::atomic<std::int64_t> lead_{MinLeadSamples};
    std::int64_t stallsSeen_ = 0;
    double lastStall_ = 0.0;
    std::atomic<bool> deviceGone_{false};  // nothing to feed: none opened, or it went away
    std::int64_t latency_ = 0;
    bool overridden_ = false;  // --audio-latency given
    std::int64_t startSample_ = 0;
    std::atomic<std::int64_t> written_{0};  // music time rendered up to
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
};

template <typename WhileWaiting>
void SoundOutput::Write(std::span<const std::int16_t> interleaved, WhileWaiting whileWaiting) {
    WriteToRing(interleaved);
    written_ += static_cast<std::int64_t>(interleaved.size() / 2);
    if (!started_ && written_ - startSample_ >= lead_) Start();
    while (started_ && !stopping_) {
        const double wait = ThrottleWait();
        if (wait <= 0.0) break;
        SDL_Delay(static_cast<Uint32>(std::max(1.0, std::min(wait, 0.02) * 1000.0)));
        whileWaiting();
    }
}

}  // namespace qelth::live
