#include "web/web_machine.hpp"

#include <algorithm>
#include <utility>

#include "web/page_bridge.hpp"

namespace qelth::web {
namespace {
// A fast run gives the browser a turn this often, in milliseconds of work,
// so the page stays responsive and can show how far the show is.
constexpr double FastTurnInterval = 50.0;

void DeliverKeys(platform::OfflineMachine& machine) {
    for (int byte = NextScanCodeByte(); byte >= 0; byte = NextScanCodeByte()) {
        machine.DeliverScanCode(static_cast<std::uint8_t>(byte));
    }
}
}  // namespace

WebPacer::WebPacer(Pace pace, std::function<void()> beforeWait)
    : pace_(pace), beforeWait_(std::move(beforeWait)), lastTurn_(NowMilliseconds()) {}

void WebPacer::BeforeTimeMoves(platform::OfflineMachine& machine) {
    if (pace_ == Pace::Fast) {
        const double now = NowMilliseconds();
        if (now - lastTurn_ < FastTurnInterval) return;
        beforeWait_();
        Wait(0);
        lastTurn_ = NowMilliseconds();
        return;
    }
    DeliverKeys(machine);
    for (;;) {
        const std::int64_t ahead = machine.Now() - HeardSample();
        if (ahead <= RealTimeLead) return;
        beforeWait_();
        // Sleep about as long as the lead is overrun, at most a frame of the
        // display, so a key or a resumed tab is seen soon.
        const std::int64_t overrun = ahead - RealTimeLead;
        Wait(static_cast<int>(
            std::clamp<std::int64_t>(overrun * 1000 / platform::SampleRate, 1, 16)));
        DeliverKeys(machine);
    }
}

}  // namespace qelth::web
