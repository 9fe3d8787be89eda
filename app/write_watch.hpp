// Writes that go on while the show runs (the frame hash list, the console's
// lines on standard output) fail without a word: stdio keeps the failure in
// the stream, and with SIGPIPE ignored a reader that has gone (`| head -1`)
// is only an EPIPE. This watch ends the show at the retrace after the first
// failed write, so nothing more is computed for an output that can take no
// more, and says which output failed and why.
#pragma once

#include <string>

#include "media/output_target.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::app {

class WriteWatch final : public platform::OfflineMachine::Observer {
  public:
    // `hashes`: the frame hash list's stream, or nullptr.
    WriteWatch(platform::OfflineMachine& machine, const media::OutputStream* hashes)
        : machine_(machine), hashes_(hashes) {}

    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override;

    // The line (after "qelth: ") for the first failed write; empty when
    // every write went through.
    std::string Failure() const;
    // The cause (an errno value) of that write; 0 when none failed.
    int Cause() const;

  private:
    platform::OfflineMachine& machine_;
    const media::OutputStream* hashes_;
    bool stopped_ = false;
};

// A reader that closed its end (`| head -1`) ends a program quietly: SIGPIPE
// kills it at the write, and the shell knows what that means. This program
// ignores SIGPIPE while it writes files (a dead ffmpeg must be a failed
// write), so it ends the same way itself once its files are cleaned up;
// unless its caller ignored SIGPIPE, who then gets the failed write's line
// and status 1, as from any other tool.
// At the start of main: notes whether the caller ignored SIGPIPE.
void NoteCallersPipeSignal();
// True when a write that failed with `cause` ends the program as a closed
// pipe does (see above).
bool EndsAsAClosedPipe(int cause);
// Ends the program as SIGPIPE ends it.
[[noreturn]] void EndAsAClosedPipe();

}  // namespace qelth::app
