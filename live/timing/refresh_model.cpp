#include "live/timing/refresh_model.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qelth::live {
namespace {
// A present shorter than this did not wait for a refresh.
constexpr double MinBlockingPresent = 0.0005;
constexpr double PhaseGain = 0.2;
constexpr double PeriodGain = 0.02;
// The learnt period stays this close to the nominal one (a display mode's
// rate is given in whole hertz; a virtual display's timer runs late).
constexpr double MaxPeriodError = 0.05;
// Back-to-back presents that wait for the display return this close to a
// whole number of refreshes apart (a share of a refresh).
constexpr double MaxGridError = 0.15;
}  // namespace

RefreshModel::RefreshModel(double nominalPeriodSeconds)
    : nominal_(nominalPeriodSeconds), period_(nominalPeriodSeconds) {}

void RefreshModel::OnPresented(double called, double returned) {
    if (!anchored_) {
        anchor_ = returned;
        anchored_ = true;
        return;
    }
    if (!followsPresents_ || returned - called < MinBlockingPresent) return;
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

bool PresentsWaitForRefresh(std::span<const double> backToBackReturns, double nominalPeriod) {
    if (backToBackReturns.size() < 3) return false;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < backToBackReturns.size(); ++i) {
        intervals.push_back(backToBackReturns[i] - backToBackReturns[i - 1]);
    }
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    // On the refresh grid: about one refresh apart (or two, on a slow
    // machine). Work that takes about half a refresh or a little more (a
    // software renderer on a busy machine) is not.
    const double refreshes = intervals[intervals.size() / 2] / nominalPeriod;
    const double whole = std::round(refreshes);
    return whole >= 1.0 && std::abs(refreshes - whole) <= MaxGridError;
}

double RefreshModel::NextRefresh(double seconds) const {
    if (!anchored_) return seconds;
    const double refreshes = std::ceil((seconds - anchor_) / period_);
    return anchor_ + std::max(refreshes, 0.0) * period_;
}

}  // namespace qelth::live
