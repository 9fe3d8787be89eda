/*
 * Darkens the shared working palette in place, so a caller repeats the step to fade.
 */
#include "scenes/palette_steps.hpp"

#include <cstdint>

#include "core/shared_tables.hpp"
#include "gfx/vga.hpp"

namespace qelth::scenes {

void StepPaletteTowardsBlack(int first, int last, SendToDac send) {
    for (int k = first; k <= last; ++k) {
        // Testing first stops each component at 0 independently: (2, 0, 1) becomes (1, 0, 0).
        if (core::PalR[k] > 0) --core::PalR[k];
        if (core::PalG[k] > 0) --core::PalG[k];
        if (core::PalB[k] > 0) --core::PalB[k];
        if (send == SendToDac::Yes) {
            gfx::SetDacColor(static_cast<std::uint8_t>(k), core::PalR[k], core::PalG[k],
                             core::PalB[k]);
        }
    }
}

}  // namespace qelth::scenes
