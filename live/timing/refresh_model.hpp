// When the display refreshes, learnt from the window's presents.
//
// With vsync a present returns when its picture is flipped onto the screen,
// so the return times lie on the display's refresh grid. The model starts
// from the nominal period (the display mode's rate), takes its phase from the
// first present and follows later returns that land near the grid, slowly,
// so one late return does not move the grid. A renderer that only claims
// vsync (a software renderer on a virtual display) returns when its work is
// done, not at a refresh: presents issued back to back then come off the
// display's grid (PresentsWaitForRefresh), and the model keeps
// its grid: the window runs on it as a virtual display of the nominal rate.
#pragma once

#include <span>

namespace qelth::live {

class RefreshModel {
  public:
    explicit RefreshModel(double nominalPeriodSeconds);

    // Whether later presents' returns mark refreshes (default: yes).
    void FollowPresents(bool follow) { followsPresents_ = follow; }
    bool FollowsPresents() const { return followsPresents_; }

    // A present called at `called` returned at `returned` (steady seconds).
    void OnPresented(double called, double returned);
    // The first refresh at or after `seconds`.
    double NextRefresh(double seconds) const;
    // The refresh the next present is for: the first that leaves `ahead`
    // seconds to prepare it from `now`, and not the one of `lastTarget`.
    double NextTarget(double now, double ahead, double lastTarget) const {
        return NextRefresh(now + ahead > lastTarget + period_ / 2 ? now + ahead
                                                                  : lastTarget + period_ / 2);
    }
    double Period() const { return period_; }

  private:
    double nominal_;
    double period_;
    double anchor_ = 0.0;
    bool anchored_ = false;
    bool followsPresents_ = true;
};

// True when presents issued back to back returned (at `backToBackReturns`)
// about a whole number of refreshes apart: they wait for the display.
bool PresentsWaitForRefresh(std::span<const double> backToBackReturns, double nominalPeriod);

}  // namespace qelth::live
