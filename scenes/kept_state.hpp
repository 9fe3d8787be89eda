// What scenes keep between scenes of one show in variables of their own
// (the wave scope's dim-row mark, the tunnel's motion): 0 from program start.
// A show run again in the same process (a seek back, a parked state taken
// after a run) starts with them as the program started them.
#pragma once

namespace qelth::scenes {

void ResetKeptState();

}  // namespace qelth::scenes
