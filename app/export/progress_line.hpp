// The recording's progress line on a terminal's stderr: the scene, a bar,
// the share done, frames a second and the time left. Nothing when stderr is
// no terminal.
#pragma once

#include <string>

namespace qelth::app {

// Seconds on the steady clock.
double WallSeconds();
// "M:SS".
std::string Clock(double seconds);

class ProgressLine {
  public:
    ProgressLine();
    bool Terminal() const { return terminal_; }
    // The time the work started (for the rate and the time left).
    void Start();
    double Started() const { return started_; }
    // At most ten times a second unless `force`.
    void Draw(double fraction, const std::string& label, long long done, bool force);
    // Clears the line when one is shown (a console line or a message follows).
    void Clear();

  private:
    bool terminal_ = false;
    double started_ = 0.0;
    double lastShown_ = -1.0;
};

}  // namespace qelth::app
