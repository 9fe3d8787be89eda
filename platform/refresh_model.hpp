// When the display refreshes, learnt from the window's presents.
//
// With vsync a present returns when its picture is flipped onto the screen,
// so the return times lie on the display's refresh grid. The model starts
// from the nominal period (the display mode's rate), takes its phase from the
// first present and follows later returns that land near the grid, slowly,
// so one late return does not move the grid. Presents that return at once
// (no real vsync behind the renderer) leave the grid as it is: the window
// then runs on this grid as a virtual display of the nominal rate.
#pragma once

namespace qelth::platform {

class RefreshModel {
  public:
    explicit RefreshModel(double nominalPeriodSeconds);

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
};

}  // namespace qelth::platform
