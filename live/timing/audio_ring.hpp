// The machine's sound on its way to the audio device: a ring of stereo
// frames with one writer (the demo's thread, as the machine renders) and one
// reader (the device's callback, which only copies). Neither side takes a
// lock, so the callback never waits for the demo.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qelth::live {

class AudioRing {
  public:
    explicit AudioRing(std::size_t capacityFrames);

    // Writer: appends as many whole frames of `interleaved` as fit and
    // returns how many frames that was.
    std::size_t Write(std::span<const std::int16_t> interleaved);
    // Writer: the show is over; a ring that runs dry from now on is the end
    // of the sound, not an underrun.
    void Finish() { finished_.store(true, std::memory_order_release); }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // Reader: fills `frames` stereo frames at `out`, with silence for what
    // the ring does not hold; a short read before Finish is an underrun.
    // Returns the frames that came from the ring.
    std::size_t Read(std::int16_t* out, std::size_t frames);

    // Frames the reader has taken from the ring so far (silence not counted).
    std::int64_t Consumed() const { return read_.load(std::memory_order_acquire); }
    std::int64_t Written() const { return written_.load(std::memory_order_acquire); }
    std::size_t Space() const;
    std::int64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    std::size_t Capacity() const { return capacity_; }

  private:
    std::size_t capacity_;
    std::vector<std::int16_t> samples_;
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> read_{0};
    std::atomic<std::int64_t> underruns_{0};
    std::atomic<bool> finished_{false};
};

}  // namespace qelth::live
