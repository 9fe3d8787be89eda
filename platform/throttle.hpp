// Keeps the machine in real time: its rendered sound may run at most a lead
// ahead of what the sound device (or the wall clock) has consumed. Past the
// lead the demo's thread waits until it is back under the lead by a margin,
// so it wakes a few dozen times a second rather than for every stretch.
#pragma once

#include <cstdint>

namespace qelth::platform {

class Throttle {
  public:
    Throttle(std::int64_t leadSamples, std::int64_t marginSamples);

    // Seconds the machine must wait, having rendered up to `rendered`, when
    // the device has consumed up to `consumed`; 0 to render on.
    double WaitSeconds(std::int64_t rendered, std::int64_t consumed) const;
    std::int64_t Lead() const { return lead_; }

  private:
    std::int64_t lead_;
    std::int64_t margin_;
};

}  // namespace qelth::platform
