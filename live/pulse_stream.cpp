#include "live/pulse_stream.hpp"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "live/timing/stream_heard.hpp"
#include "platform/machine.hpp"

namespace qelth::live {
namespace {

using platform::SampleRate;
constexpr std::size_t FrameBytes = 2 * sizeof(std::int16_t);
// How often libpulse's thread looks at the ring besides the server's
// requests: a request the ring could not fully serve is made good then.
constexpr pa_usec_t FillPeriodUsec = 2000;
constexpr int TimingUpdateTicks = 50;
constexpr int SinkLookTicks = 500;
// PulseAudio's own real-time threads run at 5.
constexpr int RealTimePriority = 5;

std::uint32_t Bytes(std::int64_t frames) {
    return static_cast<std::uint32_t>(frames * static_cast<std::int64_t>(FrameBytes));
}

// tlength is the whole latency (ADJUST_LATENCY): the stream's buffer and the
// sink's. Playback starts, and after an underflow starts again, as soon as a
// quarter of it is there.
pa_buffer_attr Attributes(std::int64_t latencySamples) {
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = Bytes(latencySamples);
    attributes.prebuf = Bytes(latencySamples / 4);
    attributes.minreq = Bytes(latencySamples / 4);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return attributes;
}

}  // namespace

PulseStream::PulseStream(live::AudioRing& ring, live::DeliveryLog& deliveries,
                         std::function<double()> now)
    : ring_(ring), deliveries_(deliveries), now_(std::move(now)) {}

std::unique_ptr<PulseStream> PulseStream::Open(const Options& options, live::AudioRing& ring,
                                               live::DeliveryLog& deliveries,
                                               std::function<double()> now, std::string& why) {
    std::unique_ptr<PulseStream> stream(new PulseStream(ring, deliveries, std::move(now)));
    if (!stream->Connect(options, why)) return nullptr;
    return stream;
}

bool PulseStream::Connect(const Options& options, std::string& why) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        why = "no libpulse main loop";
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "qelth");
    if (context_ == nullptr) {
        why = "no libpulse context";
        return false;
    }
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why = pa_strerror(pa_context_errno(context_));
        return false;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        why = "cannot start libpulse's thread";
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    // The connection's and the stream's states are looked at every 2 ms; a
    // server that does not answer within the timeout counts as none.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connectTimeoutMs);
    const auto waitFor = [&](auto ready, auto failed) {
        while (!ready()) {
            if (failed() || std::chrono::steady_clock::now() >= deadline) return false;
            pa_threaded_mainloop_unlock(loop_);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pa_threaded_mainloop_lock(loop_);
        }
        return true;
    };
    const bool connected =
        waitFor([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
                [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
    if (!connected) {
        why = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))
                  ? "the sound server does not answer"
                  : pa_strerror(pa_context_errno(context_));
        pa_threaded_mainloop_unlock(loop_);
        return false;
    }
    if (const char* name = pa_context_get_server(context_)) serverName_ = name;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = SampleRate;
    spec.channels = 2;
    stream_ = pa_stream_new(context_, "qelth", &spec, nullptr);
    if (stream_ == nullptr) {
        why = pa_strerror(pa_context_errno(context_));
        pa_threaded_mainloop_unlock(loop_);
        return false;
    }
    pa_stream_set_write_callback(stream_, OnWrite, this);
    pa_stream_set_underflow_callback(stream_, OnUnderflow, this);
    pa_stream_set_moved_callback(stream_, OnMoved, this);
    pa_stream_set_started_callback(stream_, OnStarted, this);
    const pa_buffer_attr attributes = Attributes(options.targetLatencySamples);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        why = pa_strerror(pa_context_errno(context_));
        pa_threaded_mainloop_unlock(loop_);
        return false;
    }
    const bool ready = waitFor([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                               [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
    if (!ready) {
        why = "the sound server did not make the stream";
        pa_threaded_mainloop_unlock(loop_);
        return false;
    }
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) {
        latencySamples_ = static_cast<std::int64_t>(granted->tlength / FrameBytes);
        minimumWrite_ = std::max<std::size_t>(granted->minreq, FrameBytes);
    }
    LookAtSink();
    timer_ = pa_context_rttime_new(context_, pa_rtclock_now() + FillPeriodUsec, OnTimer, this);
    pa_threaded_mainloop_unlock(loop_);
    return true;
}

PulseStream::~PulseStream() {
    if (loop_ == nullptr) return;
    // Only the connection is dropped: nothing waits for the server's answer.
    pa_threaded_mainloop_stop(loop_);
    if (timer_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_set_started_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
}

void PulseStream::Start() {
    pa_threaded_mainloop_lock(loop_);
    playing_ = true;
    // The stream has waited for its first sound (prebuf) since it was made;
    // a stream made corked would not set the sink's latency.
    Fill();
    if (pa_stream_is_corked(stream_) == 1) {
        if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::Pause() {
    pa_threaded_mainloop_lock(loop_);
    playing_ = false;
    if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::LockReader() {
    pa_threaded_mainloop_lock(loop_);
}

void PulseStream::UnlockReader() {
    pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::SetTargetLatency(std::int64_t samples) {
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        const pa_buffer_attr attributes = Attributes(samples);
        if (pa_operation* op =
                pa_stream_set_buffer_attr(stream_, &attributes, OnBufferAttr, this)) {
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::OnBufferAttr(pa_stream* stream, int success, void* self) {
    auto& owner = *static_cast<PulseStream*>(self);
    if (success == 0) return;
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream)) {
        owner.minimumWrite_ = std::max<std::size_t>(granted->minreq, FrameBytes);
        owner.latencySamples_ = static_cast<std::int64_t>(granted->tlength / FrameBytes);
    }
}

void PulseStream::Fill() {
    if (!playing_ || stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    const std::size_t room = pa_stream_writable_size(stream_);
    // Writes come in pieces of at least the stream's minimum request (as the
    // server asks for them), not in dribs every time the timer looks.
    if (room == static_cast<std::size_t>(-1) || room < minimumWrite_) return;
    // A ring that holds (a pause, or a seek on its way) gives the server
    // silence: a server that ran dry would drop the start of the sound after
    // the hold (its fade-in), and count an underflow.
    const bool silence = ring_.Holding();
    const std::size_t frames =
        std::min(room / FrameBytes, silence ? room / FrameBytes : ring_.Readable());
    if (frames == 0) {
        // The machine fell behind only when the server is also running low.
        pa_usec_t played = 0;
        if (!ring_.Finished() && !ring_.HoldWanted() && pa_stream_get_time(stream_, &played) == 0) {
            const auto heard = static_cast<std::int64_t>(played * SampleRate / 1000000);
            if (handed_ - heard < LatencySamples() / 4) {
                if (!starved_) underruns_.fetch_add(1, std::memory_order_relaxed);
                starved_ = true;
            }
        }
        return;
    }
    starved_ = false;
    void* data = nullptr;
    std::size_t bytes = frames * FrameBytes;
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr) return;
    std::size_t taken = bytes / FrameBytes;
    if (silence) {
        if (!inSilence_) {
            inSilence_ = true;
            silenceStart_ = handed_;
            silenceBefore_ = silence_;
        }
        std::memset(data, 0, taken * FrameBytes);
        silence_ += static_cast<std::int64_t>(taken);
    } else {
        inSilence_ = false;
        taken = ring_.Read(static_cast<std::int16_t*>(data), taken);
        if (taken == 0) {  // the ring came to a hold
            pa_stream_cancel_write(stream_);
            return;
        }
    }
    pa_stream_write(stream_, data, taken * FrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    handed_ += static_cast<std::int64_t>(taken);
    // What is heard: the stream's playback time (its read position minus the
    // sink's latency), which only ever counts the frames written; on a sink
    // that plays to no device, what left the sink. Both in the ring's frames
    // (the silence of a hold is none of the show's sound). It means nothing
    // before the server's timing says the stream plays (while its buffer
    // fills it runs ahead of the sound), and it is the time of the call: the
    // delivery is stamped right after it.
    pa_usec_t played = 0;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const bool known = timing != nullptr && timing->playing != 0 &&
                       timing->read_index_corrupt == 0 && pa_stream_get_time(stream_, &played) == 0;
    live::Delivery delivery{now_(), handed_ - silence_};
    if (known) {
        const std::int64_t heard =
            StreamHeardSample(played, sinkLatencyUsec_, heardAsTaken_, handed_);
        // Before the last silence, in it (where the show's sound stands) or
        // after it.
        const std::int64_t inRing =
            heard < silenceStart_ ? heard - silenceBefore_
                                  : std::max(silenceStart_ - silenceBefore_, heard - silence_);
        delivery.heard = std::max<std::int64_t>(inRing, 0);
    }
    deliveries_.Append(delivery);
}

void PulseStream::LookAtSink() {
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    if (pa_operation* op = pa_context_get_sink_info_by_index(
            context_, pa_stream_get_device_index(stream_), OnSinkInfo, this)) {
        pa_operation_unref(op);
    }
}

void PulseStream::OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    if (eol != 0 || info == nullptr) return;
    const char* deviceClass = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_CLASS);
    auto& stream = *static_cast<PulseStream*>(self);
    stream.heardAsTaken_ = live::HeardAsTaken((info->flags & PA_SINK_HARDWARE) != 0,
                                              deviceClass != nullptr ? deviceClass : "");
    // The sink's own latency: the least any of its streams or its monitor's
    // readers asked for (the stream's timing reports only what it asked).
    stream.sinkLatencyUsec_ = info->configured_latency;
}

void PulseStream::OnStarted(pa_stream* stream, void* self) {
    auto& owner = *static_cast<PulseStream*>(self);
    // The first start is the moment the first frame plays (leaves the sink,
    // on one without a device): the first report, good until the server's
    // timing says more. Later starts (after an underflow) say nothing of
    // where the sound stands.
    if (!owner.startedOnce_ && owner.playing_) {
        owner.startedOnce_ = true;
        live::Delivery first{owner.now_(), owner.handed_ - owner.silence_};
        first.heard = std::max<std::int64_t>(
            StreamHeardSample(0, owner.sinkLatencyUsec_, owner.heardAsTaken_, owner.handed_) -
                owner.silenceBefore_,
            0);
        owner.deliveries_.Append(first);
    }
    // Fresh timing at once: until it comes the playback time is not known.
    if (pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
}

void PulseStream::OnMoved(pa_stream*, void* self) {
    static_cast<PulseStream*>(self)->LookAtSink();
}

void PulseStream::OnWrite(pa_stream*, std::size_t, void* self) {
    static_cast<PulseStream*>(self)->Fill();
}

void PulseStream::OnUnderflow(pa_stream*, void* self) {
    auto& stream = *static_cast<PulseStream*>(self);
    if (stream.playing_ && !stream.ring_.Finished() && !stream.ring_.HoldWanted()) {
        stream.dropouts_.fetch_add(1, std::memory_order_relaxed);
    }
}

void PulseStream::OnTimer(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                          void* self) {
    auto& stream = *static_cast<PulseStream*>(self);
    if (!stream.prioritySet_) {
        // Where the system lets it (RLIMIT_RTPRIO, or root), this thread
        // runs at the low real-time priority sound servers give their own
        // threads, so busy programs on the same cores cannot starve the
        // stream; elsewhere it stays as it is.
        stream.prioritySet_ = true;
        sched_param priority{};
        priority.sched_priority = RealTimePriority;
        pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &priority);
    }
    stream.Fill();
    // Fresh timing from the server every 100 ms: the playback time is
    // interpolated from the last update, and libpulse's own updates thin
    // out to one every 1.5 s.
    if (++stream.ticks_ % TimingUpdateTicks == 0 && stream.stream_ != nullptr &&
        pa_stream_get_state(stream.stream_) == PA_STREAM_READY) {
        if (pa_operation* op = pa_stream_update_timing_info(stream.stream_, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }
    // The sink's latency changes as its other clients come and go.
    if (stream.ticks_ % SinkLookTicks == 0) stream.LookAtSink();
    pa_context_rttime_restart(stream.context_, event, pa_rtclock_now() + FillPeriodUsec);
}

}  // namespace qelth::live
