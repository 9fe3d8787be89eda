// The page's pacer: the show runs on the offline machine, so the page
// computes exactly the frames and sound that `qelth --headless` computes for
// the same seed. Only how virtual time is let out differs: in real time the
// machine may run at most a short lead ahead of the sound being heard, and
// waits (giving the browser its turn) while it is further ahead; the
// rendered sound and frames go to the page (web/page_outputs.hpp), which
// plays and shows them at their music time. A hidden tab suspends the sound,
// the heard clock stops, and so does the show. Run fast, the machine only
// gives the browser a turn now and then.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/offline_machine.hpp"
#include "platform/pacer.hpp"

namespace qelth::web {

class WebPacer final : public platform::Pacer {
  public:
    enum class Pace { RealTime, Fast };
    // Music time the machine may run ahead of the heard sound: enough to
    // ride out a slow frame of the browser, short enough for keys to feel
    // immediate.
    static constexpr std::int64_t RealTimeLead = platform::SampleRate / 5;

    // `beforeWait` runs before the machine gives the browser its turn (the
    // page's outputs send what they hold); `takeCommands`, where keys are
    // delivered, takes what else the page asked for (the player's commands)
    // and says whether it took any: the pacer then stops waiting, so that
    // a pause or a seek is carried out at once.
    WebPacer(Pace pace, std::function<void()> beforeWait, std::function<bool()> takeCommands = {});

    // The clock starts, or starts again after a seek, at `sample`: the page
    // is told, and the heard time is asked anew.
    void ClockStartsAt(std::int64_t sample) override;
    // Delivers the keys pressed since, and waits while the machine is as far
    // ahead as it may be.
    void BeforeTimeMoves(platform::OfflineMachine& machine) override;

  private:
    Pace pace_;
    std::function<void()> beforeWait_;
    std::function<bool()> takeCommands_;
    double lastTurn_ = 0.0;
    int stepsSinceClockRead_ = 0;
    std::int64_t lastHeard_ = 0;  // the heard time last asked for
    std::int64_t lastAsked_ = 0;  // the machine's time then
};

}  // namespace qelth::web
