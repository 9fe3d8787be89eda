#include "run/start_gate.hpp"

#include "music/module_control.hpp"

namespace qelth::run {

void StartGate::OnRetrace(const Retrace& retrace) {
    if (!first_) {
        if (!platform::MomentReached(at_, retrace.position, retrace.sample)) return;
        first_ = retrace.index;
        firstSample_ = retrace.sample;
        // The quiet run's player is muted, and a muted channel keeps no
        // notes: the sound from here on is the player's own seek.
        if (soundHeard_) music::RestartSongHere(music::midas::MixingQuality::Normal);
        if (opened_ && !opened_(retrace)) refused_ = true;
    }
    if (refused_) return;
    for (platform::OfflineMachine::Observer* output : outputs_) output->OnRetrace(retrace);
}

void StartGate::OnAudio(std::span<const std::int16_t> interleaved) {
    if (!first_ || refused_) return;
    for (platform::OfflineMachine::Observer* output : outputs_) output->OnAudio(interleaved);
}

void StartGate::OnConsoleLine(std::string_view text) {
    for (platform::OfflineMachine::Observer* output : outputs_) output->OnConsoleLine(text);
}

std::optional<bool> AtOrBefore(const platform::SongMoment& a, const platform::SongMoment& b) {
    if (a.at && b.at) {
        return a.at->position * 64L + a.at->row <= b.at->position * 64L + b.at->row;
    }
    if (!a.at && !b.at) return a.sample <= b.sample;
    return std::nullopt;
}

}  // namespace qelth::run
