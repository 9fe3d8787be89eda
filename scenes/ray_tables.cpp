#include "scenes/ray_tables.hpp"

#include <cmath>
#include <numbers>

#include "core/round.hpp"

namespace qelth::scenes {

RayTables::RayTables() : tables_(std::make_unique<Tables>()) {
    for (int r = 1; r <= RayCount; ++r) {
        const long double angle = r * std::numbers::pi_v<long double> / 64.0L;
        const long double c = std::cos(angle);
        const long double s = std::sin(angle);
        Ray& x = tables_->x[r - 1];
        Ray& y = tables_->y[r - 1];
        for (int step = 0; step < RaySteps; ++step) {
            x[step] = static_cast<std::int16_t>(core::Round(step * c));
            y[step] = static_cast<std::int16_t>(core::Round(step * s));
        }
    }
}

}  // namespace qelth::scenes
