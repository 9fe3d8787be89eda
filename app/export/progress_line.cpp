/*
 * Keeps one status line on stderr up to date by returning to its start, writing over it and
 * erasing what remains of the longer text before. lastShown_ serves both as the clock for the
 * tenth-of-a-second limit and as the mark that a line is on the screen. Start has to come before
 * the first Draw, because the rate and the time left count from started_.
 */
#include "app/export/progress_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace qelth::app {

double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Clock(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 becomes 60 and reads "1:00", not
    // "0:60".
    const auto whole = static_cast<long>(std::max(0.0, seconds) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::Start() {
    started_ = WallSeconds();
}

void ProgressLine::Draw(double fraction, const std::string& label, long long done, bool force) {
    if (!terminal_) return;
    const double now = WallSeconds();
    if (!force && lastShown_ >= 0.0 && now - lastShown_ < 0.1) return;
    lastShown_ = now;
    const double elapsed = std::max(1e-3, now - started_);
    // The fraction has to lie between 0 and 1, as a negative one would become a huge length. At
    // 0.5 the bar is 15 marks and 15 dots.
    const int filled = static_cast<int>(fraction * 30);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(30, '.');
    // Assumes the rest goes at the pace so far: 10 s for 0.25 gives 10 / 0.25 * 0.75 = 30 s. At
    // 0.005 or less the estimate would jump about, so "-:--" is shown.
    const double left = fraction > 0.005 ? elapsed / fraction * (1.0 - fraction) : 0.0;
    std::fprintf(stderr, "\r%-10s [%s] %3d%%  %5.0f fps  %s left \x1b[K", label.c_str(),
                 bar.c_str(), static_cast<int>(fraction * 100), static_cast<double>(done) / elapsed,
                 fraction > 0.005 ? Clock(left).c_str() : "-:--");
    std::fflush(stderr);
}

void ProgressLine::Clear() {
    if (terminal_ && lastShown_ >= 0.0) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        lastShown_ = -1.0;
    }
}

}  // namespace qelth::app
