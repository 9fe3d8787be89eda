#include "live/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qelth::live {
namespace {
// About ten times the share of the processor an ordinary program gets.
constexpr int RaisedNice = -10;
}  // namespace

void RaiseThisThreadsPriority() {
    // On Linux a nice value belongs to a thread: the thread's id selects it.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    if (getpriority(PRIO_PROCESS, thread) > RaisedNice) {
        setpriority(PRIO_PROCESS, thread, RaisedNice);  // refused without the right: as it was
    }
}

}  // namespace qelth::live
