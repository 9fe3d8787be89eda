// The program's pseudo-random generator: a 32-bit linear congruential
// generator, RandSeed = RandSeed * 134775813 + 1, with Random(n) the high 32
// bits of RandSeed * n, so every value 0..n-1 is equally likely.
#pragma once

#include <cstdint>

namespace qelth::core {

// Seeds from the machine's clock (or from the fixed --seed).
void Randomize();
void SetRandomSeed(std::uint32_t seed);
// The generator's state, for a show that picks up at a later scene.
std::uint32_t RandomSeed();
// Uniform integer in 0..n-1 (0 when n is 0).
std::uint16_t Random(std::uint16_t n);

}  // namespace qelth::core
