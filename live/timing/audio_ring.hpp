// The machine's sound on its way to the audio device: a ring of stereo
// frames with one writer (the demo's thread, as the machine renders) and one
// reader (the device's callback, which only copies). Neither side takes a
// lock, so the callback never waits for the demo.
//
// The reader also fades: a hold (a pause, or the sound cut at a seek) fades
// the sound out over a few milliseconds and then stands still, giving
// silence that is no underrun; a release fades it in again from there;
// muting fades to silence while the sound goes on being taken. The gain
// moves one step a frame, so no change is abrupt enough to click.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qelth::live {

class AudioRing {
  public:
    // `fadeFrames`: how many frames a fade takes (1: none).
    explicit AudioRing(std::size_t capacityFrames, std::size_t fadeFrames = 1);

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

    // Any thread: fade out from the reader's next frame on, then hold (Holding).
    void Hold() { holdWanted_.store(true, std::memory_order_release); }
    // Any thread: go on from the frame held at, fading in.
    void Release() { holdWanted_.store(false, std::memory_order_release); }
    bool HoldWanted() const { return holdWanted_.load(std::memory_order_acquire); }
    // The reader has faded out and stands still at Consumed().
    bool Holding() const { return HoldWanted() && holding_.load(std::memory_order_acquire); }
    // Writer, while Holding: forgets what was written and not read (sound
    // that no longer follows on from the frame held at).
    void DropUnread() { written_.store(Consumed(), std::memory_order_release); }
    // Any thread: fade to silence, or back, while the sound goes on.
    void SetMuted(bool muted) { muted_.store(muted, std::memory_order_release); }
    // Frames the reader may take now (none while holding).
    std::size_t Readable() const;

    // Frames the reader has taken from the ring so far (silence not counted).
    std::int64_t Consumed() const { return read_.load(std::memory_order_acquire); }
    std::int64_t Written() const { return written_.load(std::memory_order_acquire); }
    std::size_t Space() const;
    std::int64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    std::size_t Capacity() const { return capacity_; }

  private:
    std::size_t capacity_;
    std::int32_t fadeFrames_;
    std::vector<std::int16_t> samples_;
    std::int32_t gain_;  // reader only: 0 (silent) to fadeFrames_ (as written)
    std::atomic<bool> holdWanted_{false};
    std::atomic<bool> holding_{false};
    std::atomic<bool> muted_{false};
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> read_{0};
    std::atomic<std::int64_t> underruns_{0};
    std::atomic<bool> finished_{false};
};

}  // namespace qelth::live
