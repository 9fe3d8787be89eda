/*
 * Resets scene variables that outlive a single run.
 */
#include "scenes/kept_state.hpp"

#include "scenes/tunnel.hpp"
#include "scenes/wave_scope.hpp"

namespace qelth::scenes {

void ResetKeptState() {
    DimRow = 0;
    // Empty braces return the members to their defaults.
    TunnelState = {};
}

}  // namespace qelth::scenes
