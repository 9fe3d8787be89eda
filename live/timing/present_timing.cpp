/*
 * Dates a present's picture and tracks how long presents typically take.
 */
#include "live/timing/present_timing.hpp"

#include <algorithm>

namespace qelth::live {

double SeenMoment(double called, double returned, std::optional<double> drawn) {
    return std::clamp(drawn.value_or(returned), called, std::max(called, returned));
}

void PresentTime::Add(double tookSeconds) {
    if (!any_) {
        typical_ = tookSeconds;
        any_ = true;
        return;
    }
    // From 4 ms, a 50 ms present moves the estimate only to 4.1 ms.
    typical_ += std::clamp(tookSeconds - typical_, -StepSeconds, StepSeconds);
}

}  // namespace qelth::live
