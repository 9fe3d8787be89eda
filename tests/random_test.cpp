/*
 * Checks the random generator against its formula, for an even spread, and for repeatable seeding.
 * The generator keeps its seed between calls, so each test seeds it before drawing.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/random.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

TEST(Random, FollowsTheLinearCongruentialSequence) {
    // RandSeed = RandSeed * 134775813 + 1; Random(n) = high half of RandSeed * n.
    core::SetRandomSeed(0);
    std::uint32_t seed = 0;
    for (int i = 0; i < 100; ++i) {
        seed = seed * 134775813u + 1u;
        // Widened to 64 bits because the product overflows 32. From seed 0 the first step gives 1,
        // so the draw is 0; the second gives 134775814, so 20.
        const auto expected = static_cast<std::uint16_t>((std::uint64_t{seed} * 640) >> 32);
        ASSERT_EQ(core::Random(640), expected) << i;
    }
}

TEST(Random, CoversTheWholeRangeUniformly) {
    core::SetRandomSeed(12345);
    std::array<int, 6> counts{};
    for (int i = 0; i < 60000; ++i) {
        const std::uint16_t value = core::Random(6);
        ASSERT_LT(value, 6);
        ++counts[value];
    }
    // 60000 draws over 6 values average 10000 each.
    for (int count : counts) EXPECT_NEAR(count, 10000, 400);
    EXPECT_EQ(core::Random(0), 0);
}

TEST(Random, ClockSeedingUsesTheFixedSeedWhenOneIsGiven) {
    platform::OfflineMachine::Options options;
    options.seed = 77;
    OfflineShow show(8.0, 40, {}, options);
    auto draw = [] {
        core::Randomize();
        std::vector<std::uint16_t> values;
        for (int i = 0; i < 20; ++i) values.push_back(core::Random(400));
        return values;
    };
    // Each call seeds again before its 20 draws.
    EXPECT_EQ(draw(), draw());
}

}  // namespace
}  // namespace qelth::testing
