/*
 * Passes stereo frames between one writer and one reader without locks. Running frame counts say
 * what is held (written minus read), and their remainder by the capacity picks the slot. Write and
 * Read each publish their count after touching the samples, which tells the other side that those
 * slots are ready. Read also carries the gain from call to call, so a fade may span several of
 * them.
 */
#include "live/timing/audio_ring.hpp"

#include <algorithm>

namespace qelth::live {

AudioRing::AudioRing(std::size_t capacityFrames, std::size_t fadeFrames)
    : capacity_(std::max<std::size_t>(capacityFrames, 1)),
      fadeFrames_(static_cast<std::int32_t>(std::max<std::size_t>(fadeFrames, 1))),
      samples_(2 * capacity_),
      gain_(fadeFrames_) {}

std::size_t AudioRing::Readable() const {
    if (Holding()) return 0;
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) - Consumed());
}

std::size_t AudioRing::Space() const {
    const std::int64_t held = written_.load(std::memory_order_acquire) - Consumed();
    return capacity_ - static_cast<std::size_t>(held);
}

std::size_t AudioRing::Write(std::span<const std::int16_t> interleaved) {
    const std::int64_t written = written_.load(std::memory_order_relaxed);
    // An odd sample at the end is ignored; frames beyond the free space are not taken, which the
    // caller learns from the returned count.
    const std::size_t frames = std::min(interleaved.size() / 2, Space());
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t slot =
            static_cast<std::size_t>(written + static_cast<std::int64_t>(i)) % capacity_;
        samples_[2 * slot] = interleaved[2 * i];
        samples_[2 * slot + 1] = interleaved[2 * i + 1];
    }
    written_.store(written + static_cast<std::int64_t>(frames), std::memory_order_release);
    return frames;
}

std::size_t AudioRing::Read(std::int16_t* out, std::size_t frames) {
    const std::int64_t read = read_.load(std::memory_order_relaxed);
    const auto held = static_cast<std::size_t>(written_.load(std::memory_order_acquire) - read);
    const bool hold = holdWanted_.load(std::memory_order_acquire);
    // Hold and mute both aim at zero, but a muted ring goes on being consumed.
    const std::int32_t target = hold || muted_.load(std::memory_order_acquire) ? 0 : fadeFrames_;
    std::size_t taken = 0;
    bool holding = false;
    while (taken < frames && taken < held) {
        if (hold && gain_ == 0) {
            holding = true;
            break;
        }
        const std::size_t slot =
            static_cast<std::size_t>(read + static_cast<std::int64_t>(taken)) % capacity_;
        // The gain steps before it is applied: with a fade of 4 frames, a hold takes frames at
        // gains 3, 2, 1 and 0, then stops; a release plays 1, 2, 3, 4.
        if (gain_ < target) ++gain_;
        if (gain_ > target) --gain_;
        if (gain_ == fadeFrames_) {
            out[2 * taken] = samples_[2 * slot];
            out[2 * taken + 1] = samples_[2 * slot + 1];
        } else {
            out[2 * taken] = static_cast<std::int16_t>(samples_[2 * slot] * gain_ / fadeFrames_);
            out[2 * taken + 1] =
                static_cast<std::int16_t>(samples_[2 * slot + 1] * gain_ / fadeFrames_);
        }
        ++taken;
    }
    // A hold that finds the ring dry stands still at once (the sound has
    // already stopped there).
    if (hold && (gain_ == 0 || taken < frames)) {
        // A later release then fades in from silence even when the fade out was cut short.
        gain_ = 0;
        holding = true;
    }
    holding_.store(holding, std::memory_order_release);
    std::fill(out + 2 * taken, out + 2 * frames, std::int16_t{0});
    read_.store(read + static_cast<std::int64_t>(taken), std::memory_order_release);
    // A short read counts once, however many frames it lacks.
    if (taken < frames && !holding && !finished_.load(std::memory_order_acquire)) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    return taken;
}

}  // namespace qelth::live
