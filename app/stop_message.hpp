// What a run that was stopped says, in the user's terms: which signal came,
// and what that left.
#pragma once

#include <string>

namespace qelth::app {

// The name of a signal with what usually sends it: "SIGINT (Ctrl+C)",
// "SIGTERM", "SIGHUP (the terminal was closed)", "signal 40".
std::string SignalName(int signal);

// The line (after "qelth: ") of a run stopped by `signal` (0: by something
// else, such as the recording that started a copy going away), when
// `picturesSaved` shots were saved before.
std::string StoppedLine(int signal, int picturesSaved);

// The line of a recording one of whose copies ended on its own: `status` is
// its exit status (130 when it stopped at a signal, -1 when one killed it),
// `howItEnded` as media::DescribeWaitStatus says it, `said` its last line
// without "qelth: ". Empty when the copy's own line is the one to quote.
std::string StoppedCopyLine(int status, const std::string& howItEnded, const std::string& said);

}  // namespace qelth::app
