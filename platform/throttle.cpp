/*
 * Turns the gap between samples rendered and samples consumed into seconds to wait.
 */
#include "platform/throttle.hpp"

#include <algorithm>

#include "platform/machine.hpp"

namespace qelth::platform {

Throttle::Throttle(std::int64_t leadSamples, std::int64_t marginSamples)
    : lead_(std::max<std::int64_t>(leadSamples, 1)),
      margin_(std::clamp<std::int64_t>(marginSamples, 0, lead_)) {}

double Throttle::WaitSeconds(std::int64_t rendered, std::int64_t consumed) const {
    const std::int64_t ahead = rendered - consumed;
    if (ahead <= lead_) return 0.0;
    // With lead 1000 and margin 200, being 1100 ahead waits for 300 samples, down to 800.
    return static_cast<double>(ahead - lead_ + margin_) / SampleRate;
}

}  // namespace qelth::platform
