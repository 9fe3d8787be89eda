#include "platform/refresh_model.hpp"

#include <algorithm>
#include <cmath>

namespace qelth::platform {
namespace {
// A present shorter than this did not wait for a refresh.
constexpr double MinBlockingPresent = 0.0005;
constexpr double PhaseGain = 0.2;
constexpr double PeriodGain = 0.02;
// The learnt period stays this close to the nominal one.
constexpr double MaxPeriodError = 0.05;
}  // namespace

RefreshModel::RefreshModel(double nominalPeriodSeconds)
    : nominal_(nominalPeriodSeconds), period_(nominalPeriodSeconds) {}

void RefreshModel::OnPresented(double called, double returned) {
    if (!anchored_) {
        anchor_ = returned;
        anchored_ = true;
        return;
    }
    if (returned - called < MinBlockingPresent) return;
    const double refreshes = std::round((returned - anchor_) / period_);
    if (refreshes < 1.0) return;
    const double predicted = anchor_ + refreshes * period_;
    const double error = returned - predicted;
    if (std::abs(error) > period_ / 4) {
        // Far off the grid (a stall, a mode change): start again from here.
        anchor_ = returned;
        return;
    }
    anchor_ = predicted + PhaseGain * error;
    period_ = std::clamp(period_ + PeriodGain * error / refreshes, nominal_ * (1 - MaxPeriodError),
                         nominal_ * (1 + MaxPeriodError));
}

double RefreshModel::NextRefresh(double seconds) const {
    if (!anchored_) return seconds;
    const double refreshes = std::ceil((seconds - anchor_) / period_);
    return anchor_ + std::max(refreshes, 0.0) * period_;
}

}  // namespace qelth::platform
