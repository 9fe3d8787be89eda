// The page's machine: the offline machine, paced for a browser.
//
// The show runs on the offline machine, so the page computes exactly the
// frames and sound that `qelth --headless` computes for the same seed. Only
// how virtual time is let out differs: in real time the machine may run at
// most a short lead ahead of the sound being heard, and waits (giving the
// browser its turn) while it is further ahead; the rendered sound and frames
// go to the page, which plays and shows them at their music time. A hidden
// tab suspends the sound, the heard clock stops, and so does the show. Run
// fast, the machine only gives the browser a turn now and then.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/machine.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::web {

class WebMachine final : public platform::Machine {
  public:
    enum class Pace { RealTime, Fast };
    // Music time the machine may run ahead of the heard sound: enough to
    // ride out a slow frame of the browser, short enough for keys to feel
    // immediate.
    static constexpr std::int64_t RealTimeLead = platform::SampleRate / 5;

    // `beforeWait` runs before the machine gives the browser its turn (the
    // page's outputs send what they hold).
    WebMachine(platform::OfflineMachine& offline, Pace pace, std::function<void()> beforeWait);

    void WriteConsoleLine(std::string_view text) override { offline_.WriteConsoleLine(text); }
    std::uint32_t ClockSeed() override { return offline_.ClockSeed(); }
    void SetVideoMode(std::uint8_t mode) override { offline_.SetVideoMode(mode); }
    void SetDac(std::uint8_t index, platform::DacColor color) override {
        offline_.SetDac(index, color);
    }
    platform::DacColor GetDac(std::uint8_t index) const override { return offline_.GetDac(index); }
    void CopyToVideo(const std::uint8_t* source, std::size_t offset, std::size_t count) override;
    const std::uint8_t* VideoMemory() const override { return offline_.VideoMemory(); }
    platform::InterruptRoutine SetKeyboardVector(platform::InterruptRoutine routine) override {
        return offline_.SetKeyboardVector(routine);
    }
    std::uint8_t ReadKeyboardPort() const override { return offline_.ReadKeyboardPort(); }
    void StartRetraceTimer(platform::InterruptRoutine routine) override {
        offline_.StartRetraceTimer(routine);
    }
    void StopRetraceTimer() override { offline_.StopRetraceTimer(); }
    void AttachSong(platform::SongSource* song) override { offline_.AttachSong(song); }
    platform::PlayPosition ReadPlayPosition() override;
    void Idle() override;

  private:
    // Before virtual time moves: deliver the keys pressed since, and wait
    // while the machine is as far ahead as it may be.
    void BeforeTimeMoves();
    void DeliverKeys();

    platform::OfflineMachine& offline_;
    Pace pace_;
    std::function<void()> beforeWait_;
    double lastTurn_ = 0.0;
};

}  // namespace qelth::web
