#include "core/random.hpp"

#include "platform/machine.hpp"

namespace qelth::core {
namespace {
std::uint32_t RandSeed = 0;
}

void Randomize() {
    RandSeed = platform::Hardware().ClockSeed();
}

void SetRandomSeed(std::uint32_t seed) {
    RandSeed = seed;
}
std::uint32_t RandomSeed() {
    return RandSeed;
}

std::uint16_t Random(std::uint16_t n) {
    RandSeed = RandSeed * 134775813u + 1u;
    return static_cast<std::uint16_t>((std::uint64_t{RandSeed} * n) >> 32);
}

}  // namespace qelth::core
