// The credits fire scene's palette and heat pass, exposed for tests.
#pragma once

namespace qelth::scenes {

// Grey ramp, palette index = heat: PalR/G/B[i] = round(i * 63 / 255), each
// entry written to the DAC.
void CreditsPalette();

// One in-place heat-spreading pass over WorkScreen: every hot cell from
// offset 1 to 63998 warms its cooler neighbours (up, down, right, left) to
// its heat minus a fresh random 0..14, then cools itself by 3.
void BurnStep();

}  // namespace qelth::scenes
