/*
 * Polls the write failures recorded for the outputs, ends the show once, and can end the program
 * by SIGPIPE.
 */
#include "app/write_watch.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/machine.hpp"

namespace qelth::app {
namespace {
bool callerIgnoresPipeSignal = false;
}  // namespace

void WriteWatch::OnRetrace(const platform::OfflineMachine::Retrace& /*retrace*/) {
    if (stopped_ || Failure().empty()) return;
    stopped_ = true;
    // As for any output that cannot be written: the show ends here.
    machine_.RequestStop(platform::StopKind::EndShow);
}

std::string WriteWatch::Failure() const {
    // The hash list is asked before standard output, as in Cause, so the line and the errno value
    // describe the same output.
    if (hashes_ != nullptr && hashes_->FailureCause() != 0)
        return media::WriteFailure(hashes_->Name(), hashes_->FailureCause());
    if (const int cause = platform::StdoutWriteFailure(); cause != 0)
        return media::WriteFailure("standard output", cause);
    return {};
}

int WriteWatch::Cause() const {
    if (hashes_ != nullptr && hashes_->FailureCause() != 0) return hashes_->FailureCause();
    return platform::StdoutWriteFailure();
}

// Has to run before the program ignores SIGPIPE itself, or its own setting would pass for the
// caller's.
void NoteCallersPipeSignal() {
    struct sigaction now {};
    callerIgnoresPipeSignal = sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

bool EndsAsAClosedPipe(int cause) {
    return cause == EPIPE && !callerIgnoresPipeSignal;
}

void EndAsAClosedPipe() {
    std::fflush(nullptr);
    // While SIGPIPE is ignored raise has no effect, so the default action is restored first.
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    _exit(1);  // not reached: SIGPIPE is delivered at once
}

}  // namespace qelth::app
