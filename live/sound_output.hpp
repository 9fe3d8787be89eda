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
//
// The show may pause and seek: a pause fades the sound out (the ring holds)
// and the heard clock stands where the sound stopped; a restart at another
// music time drops the sound not heard yet, and the new sound fades in once
// the lead is there, with the heard clock started again at that time. The
// device goes on running meanwhile (silence), so nothing clicks or counts as
// an underrun.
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

    // Music time at which the sound starts (before the first Write); once
    // the sound has started, a restart there (RestartAt).
    void StartAt(std::int64_t sample);
    // Machine side: the show goes on from music time `sample` (a seek).
    void RestartAt(std::int64_t sample);
    // Any thread: the show pauses (the sound fades out and the heard clock
    // stands), or goes on (the sound fades in from where it stood, or from
    // where the machine is after Discard).
    void Pause();
    void Resume();
    // Any thread: the sound so far fades out and stays out until RestartAt
    // (a seek is coming).
    void Cut();
    // While paused: what the machine renders goes nowhere and nothing waits
    // for it (frame steps), until Resume.
    void Discard();
    // Any thread: silence, or the sound again; the show goes on either way.
    void SetMuted(bool muted) { ring_.SetMuted(muted); }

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
    // With the clock's lock held: the deliveries since the last look, on
    // the running clock's terms.
    void FeedClockLocked();
    // With the clock's lock held: a heard clock that starts at music time
    // `sample`, heard as ring frame `base` is.
    void NewClockLocked(std::int64_t sample, std::int64_t base);
    // With the clock's lock held: the sound fades out and holds (a pause or
    // a cut), unless it already does.
    void HoldLocked();
    // With the clock's lock held: the hold ends when nothing waits for it
    // (a pause, sound that does not follow on, the lead), or with `force`.
    void TryReleaseLocked(bool force);
    // Keeps the device's reader out while the ring is changed under it.
    void LockReader();
    void UnlockReader();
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

    // Pausing and restarting.
    std::atomic<bool> held_{false};           // the ring holds (or, without a device, the clock)
    std::atomic<bool> userPaused_{false};     // Pause until Resume
    std::atomic<bool> discard_{false};        // Discard until Resume
    std::atomic<bool> discontinuous_{false};  // the next sound does not follow on
    bool cut_ = false;                        // Cut until RestartAt
    std::optional<std::int64_t> standing_;    // the heard clock stands here
    std::int64_t segmentMusic_ = 0;           // music time of ring frame segmentBase_
    std::int64_t segmentBase_ = 0;
    std::int64_t clockBase_ = 0;  // ring frame the clock's start sample is
    double clockFrom_ = 0.0;      // deliveries before this are the last clock's
};

template <typename WhileWaiting>
void SoundOutput::Write(std::span<const std::int16_t> interleaved, WhileWaiting whileWaiting) {
    const auto frames = static_cast<std::int64_t>(interleaved.size() / 2);
    if (discard_) {
        written_ += frames;
        return;
    }
    if (discontinuous_) RestartAt(written_);
    WriteToRing(interleaved);
    written_ += frames;
    if (!started_ && written_ - startSample_ >= lead_) Start();
    if (held_) {
        std::lock_guard lock(clockMutex_);
        TryReleaseLocked(false);
    }
    // While held nothing is heard: the machine is not held back (a pause
    // stops it itself).
    while (started_ && !stopping_ && !held_) {
        const double wait = ThrottleWait();
        if (wait <= 0.0) break;
        SDL_Delay(static_cast<Uint32>(std::max(1.0, std::min(wait, 0.02) * 1000.0)));
        whileWaiting();
    }
}

}  // namespace qelth::live
