// Feeds an encoder from a thread of its own: the show's thread only copies
// each 320 x 200 frame and its DAC into a queue; the conversion to 4:2:0 and
// the write into the encoder's pipe happen here, so the show runs on while
// the encoder takes a picture.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/frame_scaler.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::media {

class FrameFeeder {
  public:
    // `write` takes one 4:2:0 picture and returns false once it cannot take
    // more. `depth` frames may wait in the queue.
    using PictureSink = std::function<bool(const std::uint8_t* picture, std::size_t bytes)>;
    FrameFeeder(const FrameScaler& scaler, PictureSink write, std::size_t depth = 16);
    // Stops the thread; frames still queued are dropped.
    ~FrameFeeder();
    FrameFeeder(const FrameFeeder&) = delete;
    FrameFeeder& operator=(const FrameFeeder&) = delete;

    // Queues a copy of `frame` seen through `dac`, waiting while the queue is
    // full. False once a write has failed: nothing more is taken.
    bool Push(const std::uint8_t* frame, const platform::DacTable& dac);
    // Waits until every queued frame has been written; false when one failed.
    bool Drain();
    // Pictures written so far.
    std::int64_t Written() const { return written_.load(std::memory_order_relaxed); }

  private:
    struct Slot {
        std::vector<std::uint8_t> frame;
        platform::DacTable dac;
    };
    void Run();

    const FrameScaler& scaler_;
    PictureSink write_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t head_ = 0;    // next slot to convert
    std::size_t queued_ = 0;  // slots filled and not yet written
    bool stopping_ = false;
    bool failed_ = false;
    std::atomic<std::int64_t> written_{0};
    std::thread thread_;
};

}  // namespace qelth::media
