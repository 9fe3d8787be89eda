/*
 * Holds the generator's single shared state, which either seeding function overwrites whole,
 * restarting the sequence.
 */
#include "core/random.hpp"

#include "platform/machine.hpp"

namespace qelth::core {
std::uint32_t RandSeed = 0;

void Randomize() {
    RandSeed = platform::Hardware().ClockSeed();
}

void SetRandomSeed(std::uint32_t seed) {
    RandSeed = seed;
}

}  // namespace qelth::core
