// SIGINT, SIGTERM and SIGHUP during a run that writes files: the handler
// only notes the signal; the run sees it at its next retrace and is
// abandoned (run/runner.hpp), and whatever waits after the run (an encoder
// finishing) looks at Interrupted() as it waits.
#pragma once

#include <csignal>

namespace qelth::run {

// A signal came since the guard was installed (or NoteInterrupt).
bool Interrupted();
// Which signal came: 0 when the run was stopped by NoteInterrupt.
int InterruptSignal();
// As if one had come: the run stops for another reason (the recording that
// started a copy went away).
void NoteInterrupt();

// Installs the handler, and ignores SIGPIPE (a dead ffmpeg shows as a failed
// write); restores the previous handlers when it goes.
class InterruptGuard {
  public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    struct sigaction savedInt_ {};
    struct sigaction savedTerm_ {};
    struct sigaction savedHangUp_ {};
    struct sigaction savedPipe_ {};
};

}  // namespace qelth::run
