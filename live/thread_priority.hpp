// The live show's threads ahead of ordinary busy programs, where the system
// lets a program raise its own priority (RLIMIT_NICE, or root): the demo's
// thread must render a second of sound a second and the window's thread
// (with the renderer's helper threads it starts) present in time, even with
// a busy program on every core. Elsewhere nothing changes.
#pragma once

namespace qelth::live {

// The calling thread (and the threads it starts from now on) at nice -10.
void RaiseThisThreadsPriority();

}  // namespace qelth::live
