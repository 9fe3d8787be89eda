#include "web/web_machine.hpp"

#include <algorithm>
#include <utility>

#include "web/page_bridge.hpp"

namespace qelth::web {
namespace {
// A fast run gives the browser a turn this often, in milliseconds of work,
// so the page stays responsive and can show how far the show is.
constexpr double FastTurnInterval = 50.0;
// The clock is a call into the page's script: a fast run reads it once in
// this many of the machine's steps (a step is a poll, an Idle or a copy,
// about 1 ms of music, a few microseconds of work).
constexpr int FastStepsPerClockRead = 32;
// In real time the keys are fetched at least this often, in music time.
constexpr std::int64_t KeyInterval = platform::SampleRate / 100;

void DeliverKeys(platform::OfflineMachine& machine) {
    for (int byte = NextScanCodeByte(); byte >= 0; byte = NextScanCodeByte()) {
        machine.DeliverScanCode(static_cast<std::uint8_t>(byte));
    }
}
}  // namespace

WebPacer::WebPacer(Pace pace, std::function<void()> beforeWait, std::function<bool()> takeCommands)
    : pace_(pace),
      beforeWait_(std::move(beforeWait)),
      takeCommands_(std::move(takeCommands)),
      lastTurn_(NowMilliseconds()) {}

void WebPacer::ClockStartsAt(std::int64_t sample) {
    if (pace_ != Pace::RealTime) return;
    ClockStarts(sample);
    lastHeard_ = sample;
    lastAsked_ = sample;
}

void WebPacer::BeforeTimeMoves(platform::OfflineMachine& machine) {
    if (pace_ == Pace::Fast) {
        if (++stepsSinceClockRead_ < FastStepsPerClockRead) return;
        stepsSinceClockRead_ = 0;
        const double now = NowMilliseconds();
        if (now - lastTurn_ < FastTurnInterval) return;
        beforeWait_();
        Wait(0);
        lastTurn_ = NowMilliseconds();
        return;
    }
    // The heard time only moves on: while the machine is within its lead of
    // the heard time last asked for, it is within its lead of the heard time
    // now, and the page is asked (heard time and keys) once a wait or once a
    // key interval rather than at every step.
    const std::int64_t now = machine.Now();
    if (now - lastHeard_ <= RealTimeLead && now - lastAsked_ < KeyInterval) return;
    lastAsked_ = now;
    DeliverKeys(machine);
    if (takeCommands_ && takeCommands_()) return;
    for (;;) {
        lastHeard_ = HeardSample();
        const std::int64_t ahead = machine.Now() - lastHeard_;
        if (ahead <= RealTimeLead) return;
        beforeWait_();
        // Sleep about as long as the lead is overrun, at most a frame of the
        // display, so a key or a resumed tab is seen soon.
        const std::int64_t overrun = ahead - RealTimeLead;
        Wait(static_cast<int>(
            std::clamp<std::int64_t>(overrun * 1000 / platform::SampleRate, 1, 16)));
        DeliverKeys(machine);
        if (takeCommands_ && takeCommands_()) return;
    }
}

}  // namespace qelth::web
