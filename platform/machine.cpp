// The installed-machine locator.
#include "platform/machine.hpp"

#include <cassert>

namespace qelth::platform {
namespace {
Machine* installed = nullptr;
}

Machine& Hardware() {
    assert(installed != nullptr && "no machine installed");
    return *installed;
}

MachineScope::MachineScope(Machine& machine) : previous_(installed) { installed = &machine; }

MachineScope::~MachineScope() { installed = previous_; }

}  // namespace qelth::platform
