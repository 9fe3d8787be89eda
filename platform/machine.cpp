// The installed-machine locator.
#include "platform/machine.hpp"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace qelth::platform {
namespace {
Machine* installed = nullptr;
// Guards both lastLine and stdoutFailure.
std::mutex lastLineLock;
std::string lastLine;
int stdoutFailure = 0;

void WriteLine(std::FILE* stream, std::string_view text) {
    // One lock for the write and the note, so that the line noted last is
    // the line written last.
    const std::lock_guard lock(lastLineLock);
    // Cleared so that an older error is not taken for the cause of this write's failure; if the
    // flush fails and sets none, EIO is noted instead.
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    if (std::fflush(stream) != 0 && stream == stdout && stdoutFailure == 0)
        stdoutFailure = errno != 0 ? errno : EIO;
    lastLine = text;
}
}  // namespace

void WriteLineToStdout(std::string_view text) {
    WriteLine(stdout, text);
}

void WriteLineToStderr(std::string_view text) {
    WriteLine(stderr, text);
}

int StdoutWriteFailure() {
    const std::lock_guard lock(lastLineLock);
    return stdoutFailure;
}

std::string LastMessageLine() {
    const std::lock_guard lock(lastLineLock);
    return lastLine;
}

std::uint32_t TimeOfDaySeed() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // Keeps the low 32 bits of the millisecond count, which wrap around after about 49.7 days.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

Machine& Hardware() {
    assert(installed != nullptr && "no machine installed");
    return *installed;
}

// The earlier machine is saved before the body replaces it, so scopes can nest, provided the inner
// one ends first. The machine is not owned and must outlive its scope.
MachineScope::MachineScope(Machine& machine) : previous_(installed) {
    installed = &machine;
}

MachineScope::~MachineScope() {
    installed = previous_;
}

}  // namespace qelth::platform
