// What a front-end that plays the show in real time (the window, the page)
// adds to the offline machine: it decides when virtual time may move, and
// puts the keys it was given in at the machine's current virtual time. It
// is not a machine of its own: the offline machine computes everything, and
// what the front-end shows and plays it takes from the machine's observers.
#pragma once

#include <cstdint>

namespace qelth::platform {

class OfflineMachine;

class Pacer {
  public:
    virtual ~Pacer() = default;
    // The run's clock starts at `sample` (before any time has passed).
    virtual void ClockStartsAt(std::int64_t /*sample*/) {}
    // Virtual time is about to move (a copy into the visible frame, a poll of
    // the play position, an Idle). Waits as long as it may not, and delivers
    // the keys that came in (OfflineMachine::DeliverScanCode).
    virtual void BeforeTimeMoves(OfflineMachine& machine) = 0;
    // A keyboard routine has just been installed: a key held down keeps
    // sending its make code, so the new routine sees it now.
    virtual void KeyboardRoutineInstalled(OfflineMachine& /*machine*/) {}
};

}  // namespace qelth::platform
