/*
 * Turns the distance between rendered and consumed sound into a waiting time, against a lead that
 * OnStall raises and Relax lowers within fixed bounds.
 */
#include "live/timing/throttle.hpp"

#include <algorithm>

#include "platform/machine.hpp"

namespace qelth::live {

Throttle::Throttle(std::int64_t leadSamples, std::int64_t marginSamples)
    : Throttle(leadSamples, leadSamples, marginSamples) {}

Throttle::Throttle(std::int64_t minLeadSamples, std::int64_t maxLeadSamples,
                   std::int64_t marginSamples)
    : minLead_(std::max<std::int64_t>(minLeadSamples, 1)),
      maxLead_(std::max(maxLeadSamples, minLead_)),
      lead_(minLead_),
      margin_(std::clamp<std::int64_t>(marginSamples, 0, minLead_)) {}

double Throttle::WaitSeconds(std::int64_t rendered, std::int64_t consumed) const {
    const std::int64_t ahead = rendered - consumed;
    if (ahead <= lead_) return 0.0;
    // With lead 1000, margin 200 and 1100 samples ahead, the wait lasts 300 samples, leaving 800.
    return static_cast<double>(ahead - lead_ + margin_) / platform::SampleRate;
}

void Throttle::OnStall(double seconds) {
    // At least one sample, since half of a lead of 1 is 0 in integers.
    lead_ = std::min(maxLead_, lead_ + std::max<std::int64_t>(lead_ / 2, 1));
    lastChange_ = seconds;
}

void Throttle::Relax(double seconds) {
    // A stall also restarts this period.
    if (lead_ == minLead_ || seconds - lastChange_ < RelaxSeconds) return;
    lead_ = std::max(minLead_, lead_ - std::max<std::int64_t>(lead_ / 10, 1));
    lastChange_ = seconds;
}

}  // namespace qelth::live
