// The program's pseudo-random generator: a 32-bit linear congruential
// generator, RandSeed = RandSeed * 134775813 + 1, with Random(n) the high 32
// bits of RandSeed * n, so every value 0..n-1 is equally likely.
#pragma once

#include <cstdint>

namespace qelth::core {

// Seeds from the machine's clock (or from the fixed --seed).
void Randomize();
void SetRandomSeed(std::uint32_t seed);
// The generator's state.
extern std::uint32_t RandSeed;

// One step of the generator on `seed`: uniform integer in 0..n-1 (0 when n
// is 0). Loops that draw a number per pixel run it on a local copy of
// RandSeed and store the copy back when they are done.
inline std::uint16_t RandomFrom(std::uint32_t& seed, std::uint16_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<std::uint16_t>((std::uint64_t{seed} * n) >> 32);
}

// Uniform integer in 0..n-1 (0 when n is 0).
inline std::uint16_t Random(std::uint16_t n) {
    return RandomFrom(RandSeed, n);
}

}  // namespace qelth::core
