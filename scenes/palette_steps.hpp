// The fade step several scenes share: every component of the working
// palette above 0 one unit nearer black.
#pragma once

namespace qelth::scenes {

enum class SendToDac { No, Yes };

// Lowers each of PalR, PalG and PalB above 0 by one for entries first..last
// (inclusive, in order) and, with SendToDac::Yes, writes each entry to the DAC.
void StepPaletteTowardsBlack(int first, int last, SendToDac send);

}  // namespace qelth::scenes
