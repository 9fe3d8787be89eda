/*
 * Computes all ray offsets once, at construction, so later lookups need no trigonometry.
 */
#include "scenes/ray_tables.hpp"

#include <cmath>
#include <numbers>

#include "core/extended.hpp"
#include "core/round.hpp"

namespace qelth::scenes {

RayTables::RayTables() : tables_(std::make_unique<Tables>()) {
    for (int r = 1; r <= RayCount; ++r) {
        const core::Extended angle = r * core::ExtendedPi / 64.0L;
        const core::Extended c = core::Cos(angle);
        const core::Extended s = core::Sin(angle);
        Ray& x = tables_->x[r - 1];
        Ray& y = tables_->y[r - 1];
        for (int step = 0; step < RaySteps; ++step) {
            // Each step is scaled from the angle afresh, so rounding errors don't add up along the
            // ray: ray 16, step 10 gives 7.07, stored as 7.
            x[step] = static_cast<std::int16_t>(core::Round(step * c));
            y[step] = static_cast<std::int16_t>(core::Round(step * s));
        }
    }
}

}  // namespace qelth::scenes
