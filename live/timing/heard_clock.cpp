#include "live/timing/heard_clock.hpp"

#include <algorithm>
#include <cmath>

#include "platform/machine.hpp"

namespace qelth::live {
namespace {
// A sound card's clock and the steady clock differ by far less than this;
// a fitted rate outside it comes from a burst, not from the device.
constexpr double MaxRateError = 0.005;
// Fewer points or a shorter span than this give no useful rate: use the
// nominal one.
constexpr std::size_t MinRatePoints = 8;
constexpr double MinRateSpan = 0.25;
// How far (seconds) a report may lie behind the fit of those before it.
constexpr double MaxReportError = 0.002;
}  // namespace

HeardClock::HeardClock(const Options& options)
    : options_(options), lastDelivered_(options.startSample), lastHeard_(options.startSample) {}

void HeardClock::StartWallClock(double seconds) {
    source_ = Source::Wall;
    wallStart_ = seconds;
    wallStartSample_ = lastHeard_;
}

void HeardClock::StartDevice(double seconds) {
    source_ = Source::Device;
    fit_.clear();
    lastDeliverySeconds_ = seconds;
    deviceStart_ = seconds;
}

bool HeardClock::Known(double seconds) const {
    if (source_ != Source::Device) return source_ == Source::Wall;
    const bool waits = options_.useReportedHeard && options_.reportsOnceKnown;
    return !waits || reportsHeard_ || seconds - deviceStart_ >= ReportWaitSeconds;
}

void HeardClock::OnDelivery(const Delivery& delivery) {
    if (source_ != Source::Device) return;
    // An output that reports what is heard is fitted on that (plus the
    // latency, which Heard takes off again); others on what they were handed.
    const bool reported = delivery.heard >= 0 && options_.useReportedHeard;
    if (!reported && options_.useReportedHeard && options_.reportsOnceKnown &&
        (reportsHeard_ || delivery.seconds - deviceStart_ < ReportWaitSeconds)) {
        lastDeliverySeconds_ = std::max(lastDeliverySeconds_, delivery.seconds);
        lastDelivered_ = std::max(lastDelivered_, options_.startSample + delivery.delivered);
        return;
    }
    reportsHeard_ = reportsHeard_ || reported;
    const std::int64_t fitted =
        reported ? delivery.heard + options_.latencySamples : delivery.delivered;
    const Delivery absolute{delivery.seconds, options_.startSample + fitted};
    if (!fit_.empty() && absolute.seconds - fit_.back().seconds > options_.stallSeconds) {
        fit_.clear();
    }
    // Reports are exact to a fraction of a millisecond, and a late look only
    // makes one seem ahead; one far behind the line through those before
    // means they ran ahead of the sound (as a stream's first reports do):
    // the fit starts over from the new one.
    if (reported && !fit_.empty() &&
        DeviceEstimate(absolute.seconds) - static_cast<double>(absolute.delivered) >
            MaxReportError * platform::SampleRate) {
        fit_.clear();
    }
    fit_.push_back(absolute);
    lastDeliverySeconds_ = std::max(lastDeliverySeconds_, delivery.seconds);
    while (fit_.size() > 1 && fit_.front().seconds < absolute.seconds - options_.fitSeconds) {
        fit_.pop_front();
    }
    lastDelivered_ = std::max(lastDelivered_, options_.startSample + delivery.delivered);
}

void HeardClock::LoseDevice(double seconds) {
    if (source_ == Source::Wall) return;
    const std::int64_t heard = Heard(seconds);
    source_ = Source::Wall;
    wallStart_ = seconds;
    wallStartSample_ = heard;
}

double HeardClock::DeviceEstimate(double seconds) const {
    if (fit_.empty()) return static_cast<double>(options_.startSample + options_.latencySamples);
    // Least squares over the recent deliveries, relative to the first one to
    // keep the sums small.
    const double t0 = fit_.front().seconds;
    const double d0 = static_cast<double>(fit_.front().delivered);
    double sumT = 0.0;
    double sumD = 0.0;
    for (const Delivery& point : fit_) {
        sumT += point.seconds - t0;
        sumD += static_cast<double>(point.delivered) - d0;
    }
    const auto n = static_cast<double>(fit_.size());
    const double meanT = sumT / n;
    const double meanD = sumD / n;
    double rate = platform::SampleRate;
    if (fit_.size() >= MinRatePoints && fit_.back().seconds - t0 >= MinRateSpan) {
        double covariance = 0.0;
        double variance = 0.0;
        for (const Delivery& point : fit_) {
            const double dt = point.seconds - t0 - meanT;
            covariance += dt * (static_cast<double>(point.delivered) - d0 - meanD);
            variance += dt * dt;
        }
        if (variance > 0.0) rate = covariance / variance;
        rate = std::clamp(rate, platform::SampleRate * (1.0 - MaxRateError),
                          platform::SampleRate * (1.0 + MaxRateError));
    }
    return d0 + meanD + rate * (seconds - t0 - meanT);
}

std::int64_t HeardClock::Heard(double seconds) {
    std::int64_t heard = lastHeard_;
    switch (source_) {
        case Source::None:
            break;
        case Source::Wall:
            heard = wallStartSample_ + std::llround((seconds - wallStart_) * platform::SampleRate);
            break;
        case Source::Device: {
            const double estimate =
                DeviceEstimate(seconds) - static_cast<double>(options_.latencySamples);
            // Nothing the device has not been given can be playing.
            heard = std::min(static_cast<std::int64_t>(std::floor(estimate)), lastDelivered_);
            break;
        }
    }
    lastHeard_ = std::max(lastHeard_, heard);
    return lastHeard_;
}

std::int64_t HeardClock::Consumed(double seconds) {
    const std::int64_t heard = Heard(seconds);
    if (source_ != Source::Device) return heard;
    // A reporting output's latency varies: what it was handed is what it took.
    return reportsHeard_ ? lastDelivered_ : heard + options_.latencySamples;
}

double HeardClock::TimeOfHeard(std::int64_t sample, double now) {
    const std::int64_t heard = Heard(now);
    if (sample <= heard || source_ == Source::None) return now;
    return now + static_cast<double>(sample - heard) / platform::SampleRate;
}

}  // namespace qelth::live
