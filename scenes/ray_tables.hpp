// The light-ray tables shared by the title and light-ray picture scenes: 128
// rays cast from a centre, each stepped 0..250 units outward, as integer
// offsets from that centre. Each scene builds its own copy when it starts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace qelth::scenes {

inline constexpr int RayCount = 128;  // rays 1..128
inline constexpr int RaySteps = 251;  // steps 0..250

// RayX[r][s] = Round(s * cos(r * pi / 64)), RayY[r][s] = Round(s * sin(r * pi / 64)),
// with sine and cosine computed in extended precision and rounded to nearest,
// ties to even. Ray 128 points along +x, ray 64 along -x, ray 32 along +y
// (down the screen); step 0 of every ray is (0, 0).
class RayTables {
  public:
    using Ray = std::array<std::int16_t, RaySteps>;

    RayTables();

    // `ray` is 1..128.
    const Ray& RayX(int ray) const { return tables_->x[ray - 1]; }
    const Ray& RayY(int ray) const { return tables_->y[ray - 1]; }

  private:
    struct Tables {
        std::array<Ray, RayCount> x;
        std::array<Ray, RayCount> y;
    };
    std::unique_ptr<Tables> tables_;
};

}  // namespace qelth::scenes
