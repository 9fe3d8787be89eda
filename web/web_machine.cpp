#include "web/web_machine.hpp"

#include <algorithm>
#include <utility>

#include "web/page_bridge.hpp"

namespace qelth::web {
namespace {
// A fast run gives the browser a turn this often, in milliseconds of work,
// so the page stays responsive and can show how far the show is.
constexpr double FastTurnInterval = 50.0;
}  // namespace

WebMachine::WebMachine(platform::OfflineMachine& offline, Pace pace,
                       std::function<void()> beforeWait)
    : offline_(offline),
      pace_(pace),
      beforeWait_(std::move(beforeWait)),
      lastTurn_(NowMilliseconds()) {}

void WebMachine::CopyToVideo(const std::uint8_t* source, std::size_t offset, std::size_t count) {
    BeforeTimeMoves();
    offline_.CopyToVideo(source, offset, count);
}

platform::PlayPosition WebMachine::ReadPlayPosition() {
    BeforeTimeMoves();
    return offline_.ReadPlayPosition();
}

void WebMachine::Idle() {
    BeforeTimeMoves();
    offline_.Idle();
}

void WebMachine::DeliverKeys() {
    for (int byte = NextScanCodeByte(); byte >= 0; byte = NextScanCodeByte()) {
        offline_.DeliverScanCode(static_cast<std::uint8_t>(byte));
    }
}

void WebMachine::BeforeTimeMoves() {
    if (pace_ == Pace::Fast) {
        const double now = NowMilliseconds();
        if (now - lastTurn_ < FastTurnInterval) return;
        beforeWait_();
        Wait(0);
        lastTurn_ = NowMilliseconds();
        return;
    }
    DeliverKeys();
    for (;;) {
        const std::int64_t ahead = offline_.Now() - HeardSample();
        if (ahead <= RealTimeLead) return;
        beforeWait_();
        // Sleep about as long as the lead is overrun, at most a frame of the
        // display, so a key or a resumed tab is seen soon.
        const std::int64_t overrun = ahead - RealTimeLead;
        Wait(static_cast<int>(
            std::clamp<std::int64_t>(overrun * 1000 / platform::SampleRate, 1, 16)));
        DeliverKeys();
    }
}

}  // namespace qelth::web
