/*
 * Counts ticks with one indivisible add, so a concurrent reset is never lost.
 */
#include "core/frame_clock.hpp"

namespace qelth::core {

std::atomic<std::uint16_t> FrameCount{0};
std::uint16_t LastFrame = 0;

void FrameTick() {
    FrameCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace qelth::core
