// What the audio callback tells the heard clock: at this steady-clock moment
// the device had been handed this many samples. The callback appends without
// a lock or an allocation; whoever owns the heard clock drains the entries.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qelth::live {

struct Delivery {
    double seconds = 0.0;        // steady-clock time of the callback
    std::int64_t delivered = 0;  // music samples handed to the device by then
    // The sample being heard then, when the output reports it (counted
    // like `delivered`); -1 when it does not.
    std::int64_t heard = -1;
};

class DeliveryLog {
  public:
    // Callback side. When the reader has fallen a whole log behind, the
    // oldest entry is dropped: the clock only needs recent ones.
    void Append(const Delivery& entry) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= Size) return;
        entries_[tail % Size] = entry;
        tail_.store(tail + 1, std::memory_order_release);
    }
    // Reader side: calls `take` for every entry appended since the last drain.
    template <typename Take>
    void Drain(Take take) {
        std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        for (; head != tail; ++head) take(entries_[head % Size]);
        head_.store(head, std::memory_order_release);
    }

  private:
    static constexpr std::size_t Size = 512;
    std::array<Delivery, Size> entries_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

}  // namespace qelth::live
