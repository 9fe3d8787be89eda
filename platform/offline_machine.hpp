// The offline machine: no window, no sound device, a virtual clock.
//
// Virtual time (in samples at SampleRate) moves only when the demo waits:
// a copy into VideoMemory advances to the next retrace if none has passed
// since the previous copy (default pacing), every read of the play position
// advances a small fixed quantum, and so does Idle. The attached song is
// rendered for every stretch that passes, so the play position advances
// exactly as it would live; drawing itself takes no time. With a fixed seed a
// run is the same, bit for bit, every time.
//
// A front-end that plays the show in real time paces it (platform/pacer.hpp):
// the machine asks its pacer before virtual time moves. An output that ends
// the run early asks the machine to stop (RequestStop); the machine honours
// it at its next call that would let time pass, by throwing RunStopped,
// which unwinds the running scene to the driver (core/driver.hpp), and the
// driver ends the show with ShutDown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.hpp"
#include "platform/pacer.hpp"

namespace qelth::platform {

class OfflineMachine final : public Machine {
  public:
    struct Options {
        Pacing pacing{};
        // Seed for every clock seeding; without one, the time of day.
        std::optional<std::uint32_t> seed;
        // Virtual time that one poll or Idle takes: 1 ms.
        std::int64_t pollQuantum = SampleRate / 1000;
        // When set, console lines are collected here instead of printed.
        std::vector<std::string>* consoleLog = nullptr;
        // Asked before virtual time moves (real-time front-ends).
        Pacer* pacer = nullptr;
    };

    // One vertical retrace: the picture VideoMemory shows through the DAC at
    // that moment, and where the song stands.
    struct Retrace {
        std::int64_t index;   // 1 is the first retrace after time 0
        std::int64_t sample;  // its music time
        PlayPosition position;
        const std::uint8_t* video;
        const DacTable& dac;
    };

    // Sees every retrace (after the retrace routine has run) and every
    // rendered stretch of audio.
    class Observer {
      public:
        virtual ~Observer() = default;
        virtual void OnRetrace(const Retrace& /*retrace*/) {}
        virtual void OnAudio(std::span<const std::int16_t> /*interleaved*/) {}
        // A console line is about to be written (a progress display on the
        // same terminal makes room for it).
        virtual void OnConsoleLine(std::string_view /*text*/) {}
    };

    explicit OfflineMachine(Options options);
    OfflineMachine() : OfflineMachine(Options{}) {}

    void AddObserver(Observer& observer);
    void SetPacer(Pacer* pacer) { options_.pacer = pacer; }
    Pacer* GetPacer() const { return options_.pacer; }

    // Ends the run at the machine's next call that would let time pass (see
    // the top of this file). The first request decides how; it may come from
    // an observer or from before the run.
    void RequestStop(StopKind kind);
    std::optional<StopKind> StopRequested() const { return stop_; }
    // The request has been honoured: RunStopped was thrown.
    bool Stopped() const { return stopThrown_; }
    // The installed keyboard routine (a pacer delivers held keys to it).
    InterruptRoutine KeyboardRoutine() const { return keyboardVector_; }

    // As if the keyboard sent `byte`: it reaches the data port and the
    // installed keyboard routine runs.
    void DeliverScanCode(std::uint8_t byte);

    // Lets virtual time pass up to `sample` (no-op if it is not later).
    void AdvanceTo(std::int64_t sample);
    // Sets the clock to `sample` without letting the time pass, as if the
    // machine had been running since time 0 (a show that starts at a later
    // scene keeps the retraces where a full run has them). Only before any
    // time has passed.
    void StartClockAt(std::int64_t sample);
    std::int64_t Now() const { return now_; }
    std::int64_t Retraces() const { return retraces_; }
    // Copies into VideoMemory so far.
    std::int64_t Copies() const { return copies_; }
    const DacTable& Dac() const { return dac_; }

    // What the pacing remembers of the last copy into VideoMemory: the next
    // copy waits from there. A show restarted at a later scene takes it from
    // the full run (a picture put back is no copy of the show's).
    struct CopyPacing {
        std::optional<std::int64_t> lastCopyRetrace;
        std::optional<std::int64_t> lastCopyTime;
        friend bool operator==(const CopyPacing&, const CopyPacing&) = default;
    };
    CopyPacing LastCopy() const { return {lastCopyRetrace_, lastCopyTime_}; }
    void RestoreLastCopy(const CopyPacing& pacing) {
        lastCopyRetrace_ = pacing.lastCopyRetrace;
        lastCopyTime_ = pacing.lastCopyTime;
    }

    // Machine
    void WriteConsoleLine(std::string_view text) override;
    std::uint32_t ClockSeed() override;
    void SetVideoMode(std::uint8_t mode) override;
    void SetDac(std::uint8_t index, DacColor color) override { dac_[index] = color; }
    DacColor GetDac(std::uint8_t index) const override { return dac_[index]; }
    void CopyToVideo(const std::uint8_t* source, std::size_t offset, std::size_t count) override;
    const std::uint8_t* VideoMemory() const override { return video_.data(); }
    InterruptRoutine SetKeyboardVector(InterruptRoutine routine) override;
    std::uint8_t ReadKeyboardPort() const override { return keyboardPort_; }
    void StartRetraceTimer(InterruptRoutine routine) override { retraceRoutine_ = routine; }
    void StopRetraceTimer() override { retraceRoutine_ = nullptr; }
    void AttachSong(SongSource* song) override;
    PlayPosition ReadPlayPosition() override;
    void Idle() override;

  private:
    // Before time moves on the demo's behalf: the stop request, the pacer.
    void BeforeTimeMoves();
    void ThrowIfStopRequested();
    void RenderAudio(std::int64_t frames);
    void WaitForNextCopySlot();
    PlayPosition CurrentPosition() const;

    Options options_;
    std::vector<Observer*> observers_;
    std::array<std::uint8_t, FrameBytes> video_{};
    DacTable dac_{};
    InterruptRoutine keyboardVector_ = nullptr;
    InterruptRoutine retraceRoutine_ = nullptr;
    std::uint8_t keyboardPort_ = 0;
    SongSource* song_ = nullptr;
    std::vector<std::int16_t> audioBuffer_;
    std::int64_t now_ = 0;
    std::int64_t retraces_ = 0;
    std::int64_t copies_ = 0;
    std::optional<std::int64_t> lastCopyRetrace_;
    std::optional<std::int64_t> lastCopyTime_;
    std::optional<StopKind> stop_;
    bool stopThrown_ = false;
};

}  // namespace qelth::platform
