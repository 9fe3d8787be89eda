// What the window showed, for --stats: frames shown and never shown, presents
// that repeated the picture, and the lag of each frame that went on screen
// (the moment it was seen minus the moment its retrace was heard).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelth::platform {

class PresentStats {
  public:
    // A recorded frame was seen for the first time; `heardThen` is the
    // sample heard at that moment, `frameSample` its retrace's.
    void Shown(std::int64_t frameSample, std::int64_t heardThen);
    // A present showed the same picture as the one before it (redraws after
    // a resize or expose are not presents of this kind).
    void Repeated() { ++repeats_; }

    std::int64_t ShownFrames() const { return shown_; }
    std::int64_t Repeats() const { return repeats_; }
    double MeanLagMs() const;
    double MaxLagMs() const;

    // qelth: stats: frames=N shown=N repeats=N never_shown=N lag_mean_ms=X
    // lag_max_ms=X underruns=N present=MODE (one line, no newline).
    std::string Line(std::int64_t frames, std::int64_t underruns, std::string_view mode) const;

  private:
    std::int64_t shown_ = 0;
    std::int64_t repeats_ = 0;
    double lagSumMs_ = 0.0;
    double lagMaxMs_ = 0.0;
};

}  // namespace qelth::platform
