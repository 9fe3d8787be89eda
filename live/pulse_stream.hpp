// The show's sound as a PulseAudio playback stream (PulseAudio itself, or
// PipeWire's PulseAudio server), fed from the audio ring on libpulse's own
// thread. Unlike SDL's drivers it says what is being heard: the stream's
// playback time (the server's read position minus the sink's reported
// latency; on a sink that plays to no device, what left the sink:
// live/timing/stream_heard.hpp) goes into the delivery log with every write,
// and the server's underflows are counted as dropouts.
//
// Nothing here waits for the server after the connection is made: writes
// happen on the server's requests and on a short timer, and closing only
// drops the connection, so a stopped server cannot hold the show's end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "live/timing/audio_ring.hpp"
#include "live/timing/delivery_log.hpp"

#include <pulse/mainloop-api.h>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_sink_info;

namespace qelth::live {

class PulseStream {
  public:
    struct Options {
        // What the stream asks the server to hold: its buffer plus the
        // sink's latency.
        std::int64_t targetLatencySamples = 0;
        // How long the connection may take before the server counts as absent.
        int connectTimeoutMs = 2000;
    };

    // Connects to the default server and makes a corked stream; nullptr with
    // `why` set when there is no server (or it does not answer in time).
    // `now` is the steady clock the deliveries are stamped with.
    static std::unique_ptr<PulseStream> Open(const Options& options, live::AudioRing& ring,
                                             live::DeliveryLog& deliveries,
                                             std::function<double()> now, std::string& why);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Starts playing what the ring holds.
    void Start();
    // Stops taking sound (the server stopped answering, or the show ends).
    void Pause();
    // Keeps libpulse's thread (the ring's reader) out while the ring is
    // changed under it.
    void LockReader();
    void UnlockReader();
    // Asks the server to hold `samples` from now on (its buffer and the
    // sink's latency), as Options::targetLatencySamples does at the start.
    void SetTargetLatency(std::int64_t samples);

    // Underflows the server reported while the show played.
    std::int64_t Dropouts() const { return dropouts_.load(std::memory_order_relaxed); }
    // The ring was empty when the server asked for sound.
    std::int64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // The latency the server granted (tlength), for sizing what waits to be seen.
    std::int64_t LatencySamples() const { return latencySamples_.load(std::memory_order_relaxed); }
    std::string ServerName() const { return serverName_; }
    // The sink plays to no device, so it is heard as it takes the sound
    // (live/timing/stream_heard.hpp), and its configured latency.
    bool HeardAsTaken() const { return heardAsTaken_.load(std::memory_order_relaxed); }
    std::uint64_t SinkLatencyUsec() const {
        return sinkLatencyUsec_.load(std::memory_order_relaxed);
    }

  private:
    PulseStream(live::AudioRing& ring, live::DeliveryLog& deliveries, std::function<double()> now);
    bool Connect(const Options& options, std::string& why);
    // On libpulse's thread: hands the server what the ring holds, up to what
    // the stream has room for, and notes what is heard.
    void Fill();
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    static void OnBufferAttr(pa_stream* stream, int success, void* self);
    // Asks which sink the stream plays on (libpulse's thread, or locked).
    void LookAtSink();
    static void OnSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void OnMoved(pa_stream* stream, void* self);
    static void OnStarted(pa_stream* stream, void* self);
    static void OnTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                        void* self);

    live::AudioRing& ring_;
    live::DeliveryLog& deliveries_;
    std::function<double()> now_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    std::int64_t handed_ = 0;         // frames written to the stream (libpulse's thread)
    bool startedOnce_ = false;        // the server said the stream started playing
    std::int64_t silence_ = 0;        // of them, the silence given while the ring held
    bool inSilence_ = false;          // the last write was silence
    std::int64_t silenceStart_ = 0;   // where the last silence began, in frames written
    std::int64_t silenceBefore_ = 0;  // the silence written before it
    std::atomic<std::int64_t> latencySamples_{0};
    std::size_t minimumWrite_ = 4;  // bytes: the granted minimum request
    bool starved_ = false;          // the last look found the ring empty and the server low
    int ticks_ = 0;                 // timer ticks so far
    bool prioritySet_ = false;      // the thread's priority was asked for
    std::atomic<bool> heardAsTaken_{false};          // the sink plays to no device
    std::atomic<std::uint64_t> sinkLatencyUsec_{0};  // the sink's configured latency
    std::string serverName_;
    std::atomic<bool> playing_{false};
    std::atomic<std::int64_t> dropouts_{0};
    std::atomic<std::int64_t> underruns_{0};
};

}  // namespace qelth::live
