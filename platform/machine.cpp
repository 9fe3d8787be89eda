// The installed-machine locator.
#include "platform/machine.hpp"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace qelth::platform {
namespace {
Machine* installed = nullptr;
std::mutex lastLineLock;
std::string lastLine;
}  // namespace

void WriteLineToStdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    const std::lock_guard lock(lastLineLock);
    lastLine = text;
}

std::string LastLineToStdout() {
    const std::lock_guard lock(lastLineLock);
    return lastLine;
}

std::uint32_t TimeOfDaySeed() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

Machine& Hardware() {
    assert(installed != nullptr && "no machine installed");
    return *installed;
}

MachineScope::MachineScope(Machine& machine) : previous_(installed) {
    installed = &machine;
}

MachineScope::~MachineScope() {
    installed = previous_;
}

}  // namespace qelth::platform
