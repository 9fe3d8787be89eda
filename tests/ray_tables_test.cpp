#include "scenes/ray_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qelth::testing {
namespace {

using scenes::RayCount;
using scenes::RaySteps;
using scenes::RayTables;

TEST(RayTables, StepZeroOfEveryRayIsTheCentre) {
    const RayTables rays;
    for (int r = 1; r <= RayCount; ++r) {
        EXPECT_EQ(rays.RayX(r)[0], 0) << "ray " << r;
        EXPECT_EQ(rays.RayY(r)[0], 0) << "ray " << r;
    }
}

TEST(RayTables, AxisRaysRunStraight) {
    struct Case {
        int ray;
        int dx, dy;  // direction per step
    };
    // Ray 128 is a full turn (+x), 64 a half turn (-x), 32 a quarter (+y,
    // down the screen) and 96 three quarters (-y).
    constexpr Case cases[] = {{128, 1, 0}, {64, -1, 0}, {32, 0, 1}, {96, 0, -1}};
    const RayTables rays;
    for (const Case& c : cases) {
        for (int s = 0; s < RaySteps; ++s) {
            ASSERT_EQ(rays.RayX(c.ray)[s], c.dx * s) << "ray " << c.ray << " step " << s;
            ASSERT_EQ(rays.RayY(c.ray)[s], c.dy * s) << "ray " << c.ray << " step " << s;
        }
    }
}

TEST(RayTables, DiagonalRayAndLastStep) {
    const RayTables rays;
    // Ray 16 is 45 degrees: step 250 lands at 250 / sqrt(2) = 176.78 -> 177.
    EXPECT_EQ(rays.RayX(16)[250], 177);
    EXPECT_EQ(rays.RayY(16)[250], 177);
    // Step 1 of ray 16: 0.7071 -> 1; step 2: 1.414 -> 1; step 3: 2.12 -> 2.
    EXPECT_EQ(rays.RayX(16)[1], 1);
    EXPECT_EQ(rays.RayX(16)[2], 1);
    EXPECT_EQ(rays.RayX(16)[3], 2);
    // Ray 1 is pi / 64: 250 * cos = 249.70 -> 250, 250 * sin = 12.27 -> 12.
    EXPECT_EQ(rays.RayX(1)[250], 250);
    EXPECT_EQ(rays.RayY(1)[250], 12);
}

TEST(RayTables, EveryEntryIsTheRoundedPointOnItsRay) {
    const RayTables rays;
    for (int r = 1; r <= RayCount; ++r) {
        const double angle = r * 3.14159265358979323846 / 64.0;
        for (int s = 0; s < RaySteps; ++s) {
            // Far from a tie a double computation must agree exactly.
            ASSERT_LE(std::abs(rays.RayX(r)[s] - s * std::cos(angle)), 0.5 + 1e-9);
            ASSERT_LE(std::abs(rays.RayY(r)[s] - s * std::sin(angle)), 0.5 + 1e-9);
        }
    }
}

// Every ray moves one way in x and one way in y, so a ray that has left a
// rectangle never comes back into it (the light-ray scene relies on it).
TEST(RayTables, EveryRayMovesMonotonically) {
    const RayTables rays;
    for (int r = 1; r <= RayCount; ++r) {
        const int signX = rays.RayX(r)[RaySteps - 1] >= 0 ? 1 : -1;
        const int signY = rays.RayY(r)[RaySteps - 1] >= 0 ? 1 : -1;
        for (int s = 1; s < RaySteps; ++s) {
            ASSERT_GE(signX * (rays.RayX(r)[s] - rays.RayX(r)[s - 1]), 0) << r << ' ' << s;
            ASSERT_GE(signY * (rays.RayY(r)[s] - rays.RayY(r)[s - 1]), 0) << r << ' ' << s;
        }
    }
}

TEST(RayTables, MirrorRaysAreSymmetric) {
    const RayTables rays;
    // Ray 128 - r is the mirror of ray r across the x axis.
    for (int r = 1; r < 64; ++r) {
        for (int s = 0; s < RaySteps; ++s) {
            ASSERT_EQ(rays.RayX(128 - r)[s], rays.RayX(r)[s]) << r << ' ' << s;
            ASSERT_EQ(rays.RayY(128 - r)[s], -rays.RayY(r)[s]) << r << ' ' << s;
        }
    }
}

}  // namespace
}  // namespace qelth::testing
