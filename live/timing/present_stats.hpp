// What the window showed, for --stats: frames shown and never shown, presents
// that repeated the picture on screen, and the lag of each frame that went on
// screen in a present of its own (the moment it was seen minus the moment its
// retrace was heard).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelth::live {

class PresentStats {
  public:
    // What the sound side counted, and how the window presented.
    struct Sound {
        std::int64_t underruns = 0;  // the ring was empty when the device wanted sound
        std::int64_t dropouts = 0;   // the sound system reported running dry
    };

    // A recorded frame was seen for the first time; `heardThen` is the
    // sample heard at that moment, `frameSample` its retrace's.
    void Shown(std::int64_t frameSample, std::int64_t heardThen);
    // A frame was seen for the first time while the show was paused (it
    // came when it was made), or needed no present (its colours were on
    // screen already, so it has no moment of its own): its lag is none of
    // the show's.
    void ShownWithoutLag() { ++shown_; }
    // A present went to the screen; `sameRgb`: its composed picture equals
    // the one before it. Such a present is a repeat unless `redraw` (after a
    // resize or an expose the window must be drawn again).
    void Presented(bool sameRgb, bool redraw) {
        if (sameRgb && !redraw) ++repeats_;
    }

    // A seek was made; and its first frame went on screen `keyToShownMs`
    // after the key that asked for it.
    void SeekMade() { ++seeks_; }
    void SeekShown(double keyToShownMs) { seekMaxMs_ = std::max(seekMaxMs_, keyToShownMs); }

    std::int64_t ShownFrames() const { return shown_; }
    std::int64_t Seeks() const { return seeks_; }
    double SeekMaxMs() const { return seekMaxMs_; }
    std::int64_t Repeats() const { return repeats_; }
    double MeanLagMs() const;
    double MinLagMs() const;
    double MaxLagMs() const;

    // qelth: stats: frames=N shown=N repeats=N never_shown=N lag_mean_ms=X
    // lag_min_ms=X lag_max_ms=X underruns=N dropouts=N seeks=N seek_max_ms=X
    // present=MODE (one line, no newline; signed lags, one decimal).
    std::string Line(std::int64_t frames, const Sound& sound, std::string_view mode) const;

  private:
    std::int64_t shown_ = 0;
    std::int64_t lagged_ = 0;  // the shown frames whose lag counts
    std::int64_t repeats_ = 0;
    double lagSumMs_ = 0.0;
    double lagMinMs_ = 0.0;
    double lagMaxMs_ = 0.0;
    std::int64_t seeks_ = 0;
    double seekMaxMs_ = 0.0;
};

}  // namespace qelth::live
