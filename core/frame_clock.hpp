// The retrace frame counter, advanced by FrameTick once per displayed frame.
#pragma once

#include <atomic>
#include <cstdint>

namespace qelth::core {

// Retrace counter; wraps from 65535 to 0. Scenes reset it with a single
// store and spin on it, so it is a relaxed atomic reread on every test.
extern std::atomic<std::uint16_t> FrameCount;
// FrameCount as it was when a wait for the next retrace began.
extern std::uint16_t LastFrame;

// The retrace-timer routine: FrameCount + 1, modulo 65536. Nothing else.
void FrameTick();

}  // namespace qelth::core
