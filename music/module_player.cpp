#include "music/module_player.hpp"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qelth::music {
namespace {
constexpr std::size_t ChannelSettingsOffset = 0x40;
constexpr int ChannelSettingsCount = 32;
}  // namespace

int S3mChannelCount(std::span<const std::uint8_t> header) {
    int count = 0;
    for (int i = 0; i < ChannelSettingsCount && ChannelSettingsOffset + i < header.size(); ++i) {
        if (header[ChannelSettingsOffset + i] < 128) count = i + 1;
    }
    return count;
}

ModulePlayer::ModulePlayer(std::span<const std::uint8_t> fileBytes, int interpolationTaps) {
    std::ostringstream log;
    try {
        module_ = std::make_unique<openmpt::module_ext>(fileBytes.data(), fileBytes.size(), log);
    } catch (const openmpt::exception& error) {
        throw std::runtime_error(error.what());
    }
    if (module_->get_metadata("type") != "s3m") {
        throw std::runtime_error("not an S3M module");
    }
    warnings_ = log.str();
    channels_ = S3mChannelCount(fileBytes);
    // A fixed render: no dither, fixed interpolation and separation, so the
    // offline machine's output is the same on every run.
    module_->ctl_set_integer("dither", 0);
    module_->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                              interpolationTaps);
    module_->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
    module_->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
}

ModulePlayer::~ModulePlayer() = default;

void ModulePlayer::MuteChannels(bool muted) {
    auto* interactive = static_cast<openmpt::ext::interactive*>(
        module_->get_interface(openmpt::ext::interactive_id));
    if (interactive == nullptr) return;  // every libopenmpt since 0.3 has it
    for (std::int32_t channel = 0; channel < module_->get_num_channels(); ++channel) {
        interactive->set_channel_mute_status(channel, muted);
    }
    muted_ = muted;
}

double ModulePlayer::DurationSeconds() const {
    return module_->get_duration_seconds();
}

double ModulePlayer::PositionSeconds() const {
    return module_->get_position_seconds();
}

int ModulePlayer::Orders() const {
    return module_->get_num_orders();
}

void ModulePlayer::Start() {
    module_->set_repeat_count(-1);
    // Seeking (rather than jumping) sets up the speed, tempo and playing
    // notes as the song has them at that point.
    module_->ctl_set_boolean("seek.sync_samples", true);
    platform::PlayPosition from = start_;
    if (leadIn_ > 0.0 && startSeconds_ > leadIn_) {
        // The row playing that much earlier: notes struck since then sound
        // as they did in the full run, rendered from their start.
        module_->set_position_seconds(startSeconds_ - leadIn_);
        const platform::PlayPosition earlier{
            static_cast<std::uint16_t>(module_->get_current_order()),
            static_cast<std::uint16_t>(module_->get_current_row())};
        if (earlier.position * 64L + earlier.row < start_.position * 64L + start_.row)
            from = earlier;
    }
    const double rowStart = module_->set_position_order_row(from.position, from.row);
    position_ = from;
    // Into the row, as far as a full run had played: rendered and dropped,
    // so the rows that follow begin at the same moments as in that run.
    const double into = startSeconds_ - rowStart;
    if (into > 0.0 && into < 60.0) {
        std::vector<std::int16_t> scratch(2 * 4096);
        auto frames = static_cast<std::size_t>(std::llround(into * platform::SampleRate));
        while (frames > 0) {
            const std::size_t now = std::min<std::size_t>(frames, 4096);
            Render(scratch.data(), now);
            frames -= now;
        }
    }
}

void ModulePlayer::Render(std::int16_t* interleaved, std::size_t frames) {
    // `read(done, left)` renders up to `left` frames after the first `done`
    // and says how many it rendered.
    const auto renderAll = [frames](auto read) {
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t got = read(done, frames - done);
            if (got == 0) break;  // cannot happen with endless repeat; never spin
            done += got;
        }
        return done;
    };
    std::size_t heard = 0;
    if (muted_) {
        // Silence either way: rendered as one float channel, the cheapest
        // output libopenmpt has, and handed on as zeros.
        if (silence_.size() < frames) silence_.resize(frames);
        renderAll([this](std::size_t, std::size_t left) {
            return module_->read(platform::SampleRate, left, silence_.data());
        });
    } else {
        heard = renderAll([this, interleaved](std::size_t done, std::size_t left) {
            return module_->read_interleaved_stereo(platform::SampleRate, left,
                                                    interleaved + 2 * done);
        });
    }
    std::fill(interleaved + 2 * heard, interleaved + 2 * frames, std::int16_t{0});
    position_.position = static_cast<std::uint16_t>(module_->get_current_order());
    position_.row = static_cast<std::uint16_t>(module_->get_current_row());
}

}  // namespace qelth::music
