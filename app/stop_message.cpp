#include "app/stop_message.hpp"

#include <signal.h>
#include <string.h>

namespace qelth::app {

std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    if (name == nullptr) return "signal " + std::to_string(signal);
    std::string text = std::string("SIG") + name;
    if (signal == SIGINT) text += " (Ctrl+C)";
    if (signal == SIGHUP) text += " (the terminal was closed)";
    return text;
}

std::string StoppedLine(int signal, int picturesSaved) {
    std::string line = signal == SIGINT ? "interrupted by " + SignalName(signal)
                       : signal != 0    ? "stopped by " + SignalName(signal)
                                        : std::string("stopped");
    return line + (picturesSaved == 0 ? "; nothing was saved"
                                      : "; nothing was saved after the pictures above");
}

std::string StoppedCopyLine(int status, const std::string& howItEnded, const std::string& said) {
    // Killed outright: by the out-of-memory killer, or by someone's kill.
    if (status < 0) return "a copy of the encoder was " + howItEnded;
    if (status != 130)
        return said.empty() ? "a part of the video could not be encoded (" + howItEnded + ")"
                            : std::string();
    // It stopped at a signal that the user did not give this program: say
    // which, from the copy's own line ("stopped by SIGTERM; ...").
    std::string line = "a copy of the encoder was stopped";
    const std::size_t by = said.find(" by SIG");
    if (by != std::string::npos) {
        std::size_t end = by + 4;
        while (end < said.size() && said[end] >= 'A' && said[end] <= 'Z') ++end;
        line += said.substr(by, end - by);
    }
    return line;
}

}  // namespace qelth::app
