// The end picture scene's fade step, exposed for tests and benchmarks.
#pragma once

namespace qelth::scenes {

// Lowers every component of PalR/PalG/PalB above 1 by 2 (0 and 1 stay) and
// writes all 256 entries to the DAC.
void DimPalette();

}  // namespace qelth::scenes
