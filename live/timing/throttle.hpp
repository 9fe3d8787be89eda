// Keeps the machine in real time: its rendered sound may run at most a lead
// ahead of what the sound device (or the wall clock) has consumed. Past the
// lead the demo's thread waits until it is back under the lead by a margin,
// so it wakes a few hundred times a second rather than for every stretch.
//
// The lead adapts: each time the device ran dry (the machine fell behind,
// or the sound system did) it grows by half, up to a most; after a while
// without that it shrinks by a tenth, back down to the least.
#pragma once

#include <cstdint>

namespace qelth::live {

class Throttle {
  public:
    // A fixed lead.
    Throttle(std::int64_t leadSamples, std::int64_t marginSamples);
    // A lead between `minLeadSamples` (the start) and `maxLeadSamples`.
    Throttle(std::int64_t minLeadSamples, std::int64_t maxLeadSamples, std::int64_t marginSamples);

    // Seconds the machine must wait, having rendered up to `rendered`, when
    // the device has consumed up to `consumed`; 0 to render on.
    double WaitSeconds(std::int64_t rendered, std::int64_t consumed) const;
    std::int64_t Lead() const { return lead_; }

    // The device ran dry at `seconds` (steady seconds).
    void OnStall(double seconds);
    // Time went on to `seconds` without a stall.
    void Relax(double seconds);

    // How long without a stall before the lead shrinks a step.
    static constexpr double RelaxSeconds = 20.0;

  private:
    std::int64_t minLead_;
    std::int64_t maxLead_;
    std::int64_t lead_;
    std::int64_t margin_;
    double lastChange_ = 0.0;
};

}  // namespace qelth::live
