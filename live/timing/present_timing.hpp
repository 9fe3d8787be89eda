// When a present's picture was seen, and how long presents typically take to
// get their pictures drawn: the window starts a present that long before the
// moment its picture is meant for.
#pragma once

#include <optional>

namespace qelth::live {

// The moment a present's picture was seen: when the display server reported
// drawing it (`drawn`), which lies within the present, else when the present
// returned. Times in seconds.
double SeenMoment(double called, double returned, std::optional<double> drawn);

// The typical time from a present's call to its picture being seen: a median
// that moves a step per present, so a present stalled now and then (the
// machine busy) does not make the next ones early.
class PresentTime {
  public:
    // How far one present moves the estimate.
    static constexpr double StepSeconds = 0.0001;

    void Add(double tookSeconds);
    // 0 before the first present.
    double Typical() const { return typical_; }

  private:
    double typical_ = 0.0;
    bool any_ = false;
};

}  // namespace qelth::live
