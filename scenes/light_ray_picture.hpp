// The light-ray picture scene's pieces, exposed for tests: the fade targets,
// the light-ray pass in its three variants and the 20-point cloud.
#pragma once

#include <array>
#include <cstdint>

#include "scenes/ray_tables.hpp"

namespace qelth::scenes {

// Fills FadeR/FadeG/FadeB (the violet of the letter picture) and
// Fade2R/Fade2G/Fade2B (the cyan of the cloud).
void ComputeLightRayFadeTargets();

// One fade step of PalR/PalG/PalB towards the targets: every component
// moves one unit towards its target; all 256 entries go to the DAC.
void FadeTowards(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue);

// Where the light source stands at light angle `angle` on its looping path:
// x in 85..235, y in 45..155.
struct LightSource {
    int x = 0;
    int y = 0;
};
LightSource PlaceLight(std::uint8_t angle);

enum class RayVariant {
    LightPicture,  // from the light source; decay 1; skips points off the window
    Straight,      // from the centre; decay 2; ends at the first point off the window
    Wobbling,      // as Straight, bent by the light angle; ends once the light runs out
};

// Casts the 128 rays from (cx, cy) through the light map AuxScreen into
// WorkScreen. Each ray carries the brightest light-map value it has crossed
// and loses `decay` per step where the map is darker. Only points with x in
// 1..319 and y in 1..198 are used. `lightAngle` bends the Wobbling rays.
void LightRayPass(const RayTables& rays, RayVariant variant, int cx, int cy,
                  std::uint8_t lightAngle);

inline constexpr int CloudPoints = 20;

// A cloud point's lattice coordinates, each in -3..2, never all three 0.
struct CloudPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
};
using Cloud = std::array<CloudPoint, CloudPoints>;

// Draws the cloud from the random generator: x, y, z = Random(6) - 3 in that
// order, all three drawn again while they are all 0.
Cloud MakeCloud();

// Byte angles of the cloud's three turns.
struct CloudAngles {
    std::uint8_t alpha = 0;
    std::uint8_t beta = 0;
    std::uint8_t gamma = 0;
};

struct CloudMark {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// Turns and projects one point about (160, 100). The depth term is not a
// plain rotation, which makes the perspective pulse as the angles run.
CloudMark ProjectCloudPoint(const CloudPoint& point, const CloudAngles& angles);

// Where each point is marked in AuxScreen. Until the first MarkCloud there
// are no marks, and nothing is erased.
struct CloudMarks {
    std::array<CloudMark, CloudPoints> at{};
    bool placed = false;
};

// For each point in order: erases its previous mark in AuxScreen (0), then
// marks its new position (255). A point may erase a mark that an earlier
// point has just set.
void MarkCloud(const Cloud& cloud, const CloudAngles& angles, CloudMarks& marks);

}  // namespace qelth::scenes
