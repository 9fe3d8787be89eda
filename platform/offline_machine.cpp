/*
 * Drives the run on a clock counted in samples. CopyToVideo, ReadPlayPosition and Idle pass
 * through BeforeTimeMoves, then give AdvanceTo a target; it renders audio up to each retrace, runs
 * the retrace routine and shows the result to the observers. RequestStop only records the request,
 * and the exception leaves later from BeforeTimeMoves or from a retrace in AdvanceTo. Observers,
 * pacer, song and console log are held as plain pointers, so they must outlive their use here.
 */
#include "platform/offline_machine.hpp"

#include <algorithm>
#include <utility>

#include "platform/retrace_clock.hpp"

namespace qelth::platform {
namespace {
// Audio is rendered in stretches of at most this many frames, so the play
// position is never staler than this (about 5 ms).
constexpr std::int64_t RenderChunk = 256;
}  // namespace

OfflineMachine::OfflineMachine(Options options)
    : options_(options), audioBuffer_(2 * RenderChunk) {}

void OfflineMachine::AddObserver(Observer& observer) {
    observers_.push_back(&observer);
}

void OfflineMachine::RequestStop(StopKind kind) {
    if (!stop_) stop_ = kind;
}

void OfflineMachine::ThrowIfStopRequested() {
    // Once: the way out (ShutDown, destructors) runs on this machine too.
    if (!stop_ || stopThrown_) return;
    stopThrown_ = true;
    throw RunStopped{*stop_};
}

void OfflineMachine::BeforeTimeMoves() {
    ThrowIfStopRequested();
    // Once RunStopped has been thrown the pacer is no longer asked, so shutdown does not wait on
    // it. The second check catches a stop requested while the pacer was waiting.
    if (options_.pacer != nullptr && !stopThrown_) {
        options_.pacer->BeforeTimeMoves(*this);
        ThrowIfStopRequested();
    }
}

void OfflineMachine::DeliverScanCode(std::uint8_t byte) {
    keyboardPort_ = byte;
    if (keyboardVector_ != nullptr) keyboardVector_();
}

void OfflineMachine::AdvanceTo(std::int64_t sample) {
    while (now_ < sample) {
        const std::int64_t nextRetrace = RetraceSample(retraces_ + 1);
        // Ends at the nearest of target, retrace and chunk limit, so no retrace is skipped. At
        // 48000 samples per second the first retrace is sample 685, reached from 0 in steps to
        // 256, 512 and 685.
        const std::int64_t stop = std::min({sample, nextRetrace, now_ + RenderChunk});
        RenderAudio(stop - now_);
        now_ = stop;
        if (now_ == nextRetrace) {
            ++retraces_;
            if (retraceRoutine_ != nullptr) retraceRoutine_();
            // Built after the routine has run, so palette or position changes made there are in
            // what observers see. It points at live video and DAC memory, so an observer that
            // keeps a picture must copy it.
            const Retrace retrace{retraces_, now_, CurrentPosition(), video_.data(), dac_};
            for (Observer* observer : observers_) {
                observer->OnRetrace(retrace);
                // An abandoned run does nothing more, for any output.
                if (stop_ == StopKind::Abandon) ThrowIfStopRequested();
            }
            // A run that ends here ends with this retrace, seen by every
            // output.
            ThrowIfStopRequested();
        }
    }
}

void OfflineMachine::StartClockAt(std::int64_t sample) {
    // Retraces up to the new time are counted but not run: no routine, observer or audio call
    // happens for them.
    if (now_ != 0 || sample <= 0) return;
    now_ = sample;
    retraces_ = RetracesBy(sample);
}

void OfflineMachine::RenderAudio(std::int64_t frames) {
    if (frames <= 0) return;
    const auto count = static_cast<std::size_t>(frames);
    if (song_ != nullptr) {
        song_->Render(audioBuffer_.data(), count);
    } else {
        std::fill_n(audioBuffer_.begin(), 2 * count, std::int16_t{0});
    }
    const std::span<const std::int16_t> rendered(audioBuffer_.data(), 2 * count);
    for (Observer* observer : observers_) observer->OnAudio(rendered);
}

void OfflineMachine::WriteConsoleLine(std::string_view text) {
    if (stop_ == StopKind::Abandon) return;
    for (Observer* observer : observers_) observer->OnConsoleLine(text);
    if (options_.consoleLog != nullptr) {
        options_.consoleLog->emplace_back(text);
        return;
    }
    WriteLineToStdout(text);
}

std::uint32_t OfflineMachine::ClockSeed() {
    return options_.seed ? *options_.seed : TimeOfDaySeed();
}

void OfflineMachine::SetVideoMode(std::uint8_t mode) {
    // Setting a mode clears the frame, as the video BIOS did.
    if (mode == 0x13) video_.fill(0);
}

void OfflineMachine::WaitForNextCopySlot() {
    switch (options_.pacing.mode) {
        case Pacing::Mode::Retrace:
            // The first copy does not wait, nor does one that already has a retrace between it and
            // the last copy.
            if (lastCopyRetrace_ && *lastCopyRetrace_ == retraces_) {
                AdvanceTo(RetraceSample(retraces_ + 1));
            }
            break;
        case Pacing::Mode::Rate:
            if (lastCopyTime_) {
                const std::int64_t rate = std::max(1, options_.pacing.framesPerSecond);
                // Rounds up so the rate is never exceeded: at 70 copies per second the gap is 686
                // samples, not 685. If that moment has passed, AdvanceTo does nothing.
                const std::int64_t earliest = *lastCopyTime_ + (SampleRate + rate - 1) / rate;
                AdvanceTo(earliest);
            }
            break;
        case Pacing::Mode::Unpaced:
            break;
    }
}

void OfflineMachine::CopyToVideo(const std::uint8_t* source, std::size_t offset,
                                 std::size_t count) {
    BeforeTimeMoves();
    WaitForNextCopySlot();
    // The offset applies to source and destination alike, so source is the start of a whole frame,
    // and offset + count must stay within FrameBytes.
    std::copy_n(source + offset, count, video_.begin() + static_cast<std::ptrdiff_t>(offset));
    lastCopyRetrace_ = retraces_;
    lastCopyTime_ = now_;
    ++copies_;
}

InterruptRoutine OfflineMachine::SetKeyboardVector(InterruptRoutine routine) {
    // The new routine goes in before the pacer is told, so scan codes the pacer delivers from that
    // call reach it and not the previous one.
    const InterruptRoutine previous = std::exchange(keyboardVector_, routine);
    if (routine != nullptr && options_.pacer != nullptr)
        options_.pacer->KeyboardRoutineInstalled(*this);
    return previous;
}

void OfflineMachine::AttachSong(SongSource* song) {
    song_ = song;
}

void OfflineMachine::Idle() {
    BeforeTimeMoves();
    AdvanceTo(now_ + options_.pollQuantum);
}

PlayPosition OfflineMachine::ReadPlayPosition() {
    BeforeTimeMoves();
    // A read is a poll: it takes a little virtual time, so wait loops move on.
    AdvanceTo(now_ + options_.pollQuantum);
    return CurrentPosition();
}

PlayPosition OfflineMachine::CurrentPosition() const {
    return song_ != nullptr ? song_->Position() : PlayPosition{};
}

}  // namespace qelth::platform
