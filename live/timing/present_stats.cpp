/*
 * Turns the sample positions of newly seen frames into a sum, a least and a greatest lag in
 * milliseconds, and formats them with the other counters as one line of text. Shown feeds the lag
 * figures, the getters give 0 until a first lag is counted, and Line adds the frame and sound
 * counts its caller passes in.
 */
#include "live/timing/present_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/machine.hpp"

namespace qelth::live {

void PresentStats::Shown(std::int64_t frameSample, std::int64_t heardThen) {
    const double lagMs =
        static_cast<double>(heardThen - frameSample) * 1000.0 / platform::SampleRate;
    // The first lag sets both ends: compared with the initial 0, lags of 12 and 15 ms would leave
    // a minimum of 0.
    lagMaxMs_ = lagged_ == 0 ? lagMs : std::max(lagMaxMs_, lagMs);
    lagMinMs_ = lagged_ == 0 ? lagMs : std::min(lagMinMs_, lagMs);
    lagSumMs_ += lagMs;
    ++lagged_;
    ++shown_;
}

double PresentStats::MeanLagMs() const {
    return lagged_ == 0 ? 0.0 : lagSumMs_ / static_cast<double>(lagged_);
}

namespace {
// One decimal, and no "-0.0" for a lag that rounds to nothing.
double OneDecimal(double ms) {
    // For example, -0.04 rounds to -0.0, which equals 0.0 and so is returned without its sign.
    const double rounded = std::round(ms * 10.0) / 10.0;
    return rounded == 0.0 ? 0.0 : rounded;
}
}  // namespace

double PresentStats::MinLagMs() const {
    return lagged_ == 0 ? 0.0 : lagMinMs_;
}

double PresentStats::MaxLagMs() const {
    return lagged_ == 0 ? 0.0 : lagMaxMs_;
}

std::string PresentStats::Line(std::int64_t frames, const Sound& sound,
                               std::string_view mode) const {
    char line[320];
    // The mode view need not end in a null, so its length is passed as the precision.
    std::snprintf(line, sizeof line,
                  "qelth: stats: frames=%lld shown=%lld repeats=%lld never_shown=%lld "
                  "lag_mean_ms=%.1f lag_min_ms=%.1f lag_max_ms=%.1f underruns=%lld "
                  "dropouts=%lld seeks=%lld seek_max_ms=%.1f present=%.*s",
                  static_cast<long long>(frames), static_cast<long long>(shown_),
                  static_cast<long long>(repeats_), static_cast<long long>(frames - shown_),
                  OneDecimal(MeanLagMs()), OneDecimal(MinLagMs()), OneDecimal(MaxLagMs()),
                  static_cast<long long>(sound.underruns), static_cast<long long>(sound.dropouts),
                  static_cast<long long>(seeks_), OneDecimal(seekMaxMs_),
                  static_cast<int>(mode.size()), mode.data());
    return line;
}

}  // namespace qelth::live
