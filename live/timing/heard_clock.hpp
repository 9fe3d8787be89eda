// Which sample of the music is being heard now.
//
// With a sound device: the samples handed to the device, fitted against the
// steady clock over the last couple of seconds (so jittery or bursty
// callbacks do not make the clock jitter), minus the output latency (what
// sits in SDL's buffer and the driver's). An output that reports the sample
// it is playing (a PulseAudio stream) is fitted on those reports instead. Without a device, and
// from the moment a device goes away, it is the wall clock, going on from where the clock stood.
// The clock never runs backwards and never passes what the device has been given.
//
// Times are steady-clock seconds; not thread-safe (the live machine guards
// it; the audio callback reaches it only through a DeliveryLog).
#pragma once

#include <cstdint>
#include <deque>

#include "live/timing/delivery_log.hpp"

namespace qelth::live {

class HeardClock {
  public:
    struct Options {
        std::int64_t startSample = 0;     // music time when the sound starts
        std::int64_t latencySamples = 0;  // from leaving the callback to being heard
        // Deliveries that say what is heard (Delivery::heard) are fitted on
        // that, and the latency above is only added to it; false: they are
        // fitted on what was handed to the device, minus the latency.
        bool useReportedHeard = true;
        // The output reports what is heard only once it knows (a stream that
        // is still filling its buffer says nothing true yet): deliveries
        // without a report then say only that the device took sound.
        bool reportsOnceKnown = false;
        double fitSeconds = 2.0;  // how much history the fit uses
        // A pause between callbacks this long is a stall: the fit starts over.
        double stallSeconds = 0.25;
        // A device that takes nothing for this long has stopped for good
        // (longer than any stall a working driver shows at stream start).
        double silentSeconds = 3.0;
    };

    explicit HeardClock(const Options& options);

    // No device: heard time runs with the wall clock from `seconds` on.
    void StartWallClock(double seconds);
    // The device starts playing at `seconds`; deliveries follow.
    void StartDevice(double seconds);
    // The device had been handed `delivery.delivered` samples (counted from
    // the start sample) at `delivery.seconds`.
    void OnDelivery(const Delivery& delivery);
    // The device is gone: from `seconds` on the wall clock goes on.
    void LoseDevice(double seconds);

    // Music sample being heard at `seconds` (at least the start sample).
    std::int64_t Heard(double seconds);
    // Music samples the device has taken by `seconds` (the heard sample plus
    // the output latency): how far ahead the machine may render is measured
    // from here.
    std::int64_t Consumed(double seconds);
    // When `sample` will be heard, estimated at `now` (now when it already is).
    double TimeOfHeard(std::int64_t sample, double now);

    // The device has taken nothing since `silentSeconds` before `seconds`:
    // its owner should treat it as gone (LoseDevice), or the show would wait
    // for it forever.
    bool DeviceSilent(double seconds) const {
        return source_ == Source::Device &&
               seconds - lastDeliverySeconds_ >= options_.silentSeconds;
    }

    bool Running() const { return source_ != Source::None; }
    // Whether what is heard is known at `seconds`: an output that reports
    // it once it knows is not until its first report (or until it has been
    // silent about it for ReportWaitSeconds: then what it took is fitted).
    bool Known(double seconds) const;
    static constexpr double ReportWaitSeconds = 0.5;
    bool OnDevice() const { return source_ == Source::Device; }

  private:
    enum class Source { None, Device, Wall };
    double DeviceEstimate(double seconds) const;

    Options options_;
    Source source_ = Source::None;
    std::deque<Delivery> fit_;
    std::int64_t lastDelivered_;
    double lastDeliverySeconds_ = 0.0;  // the device's start, then its latest callback
    double deviceStart_ = 0.0;
    double wallStart_ = 0.0;
    std::int64_t wallStartSample_ = 0;
    std::int64_t lastHeard_;
    bool reportsHeard_ = false;
};

}  // namespace qelth::live
