/*
 * Takes frames from a producer and, on a thread of its own, scales each to YUV 4:2:0 and hands it
 * to the sink. Push copies into a ring of slots, waiting while it is full; Run empties it in
 * order. One mutex guards the ring and flags, and one condition variable wakes both sides.
 */
#include "media/frame_feeder.hpp"

#include <cstring>

namespace qelth::media {

FrameFeeder::FrameFeeder(const FrameScaler& scaler, PictureSink write, std::size_t depth)
    : scaler_(scaler), write_(std::move(write)), slots_(depth) {
    for (Slot& slot : slots_) slot.frame.resize(platform::FrameBytes);
    // Started last, since Run uses the slots at once.
    thread_ = std::thread([this] { Run(); });
}

FrameFeeder::~FrameFeeder() {
    {
        std::lock_guard lock(mutex_);
        // Frames still queued are dropped; call Drain first to keep them.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool FrameFeeder::Push(const std::uint8_t* frame, const platform::DacTable& dac) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || queued_ < slots_.size(); });
    if (failed_) return false;
    // With 4 slots, head 3 and 2 queued, the next is (3 + 2) % 4 = 1.
    Slot& slot = slots_[(head_ + queued_) % slots_.size()];
    std::memcpy(slot.frame.data(), frame, platform::FrameBytes);
    slot.dac = dac;
    ++queued_;
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool FrameFeeder::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || queued_ == 0; });
    return !failed_;
}

void FrameFeeder::Run() {
    std::vector<std::uint8_t> picture(scaler_.PictureBytes());
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || queued_ > 0; });
        if (stopping_) return;
        // The slot stays the producer's to leave alone until it is counted
        // off below, so it is read without the lock.
        const Slot& slot = slots_[head_];
        lock.unlock();
        scaler_.ToYuv420(slot.frame.data(), slot.dac, picture.data());
        const bool written = write_(picture.data(), picture.size());
        lock.lock();
        head_ = (head_ + 1) % slots_.size();
        // Counted off only after the write, so Drain cannot return early.
        --queued_;
        if (written) {
            written_.fetch_add(1, std::memory_order_relaxed);
        } else {
            failed_ = true;
            // Wakes a waiting Push or Drain for good: failed_ is never cleared.
            queued_ = 0;
        }
        changed_.notify_all();
        if (failed_) return;
    }
}

}  // namespace qelth::media
