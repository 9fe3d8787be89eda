// What a scene frame needs to run in a benchmark: the offline machine (DAC,
// VideoMemory), unpaced so that a copy takes no virtual time, a fixed seed,
// the 8 x 16 font and the shared tables.
#pragma once

#include "core/random.hpp"
#include "core/shared_tables.hpp"
#include "gfx/text.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::bench {

struct BenchMachine {
    BenchMachine() : machine(Options()), scope(machine) {
        core::SetRandomSeed(1);
        gfx::SelectFont(6);
    }
    static platform::OfflineMachine::Options Options() {
        platform::OfflineMachine::Options options;
        options.pacing.mode = platform::Pacing::Mode::Unpaced;
        options.seed = 1;
        return options;
    }
    platform::OfflineMachine machine;
    platform::MachineScope scope;
    core::SharedTables tables;
};

}  // namespace qelth::bench
