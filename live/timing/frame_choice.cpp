/*
 * Picks the recorded frame to show for a heard sample, within a lead derived from the display's
 * refresh, and passes it on only when it is newer.
 */
#include "live/timing/frame_choice.hpp"

#include <algorithm>

#include "platform/retrace_clock.hpp"

namespace qelth::live {

std::int64_t ChoiceLeadSamples(double refreshSeconds) {
    const std::int64_t halfRetrace = platform::RetraceSample(1) / 2;
    const auto halfRefresh = static_cast<std::int64_t>(refreshSeconds * platform::SampleRate / 2);
    // At 60 Hz half a refresh is 8.3 ms, more than half a retrace (7.1 ms), so the retrace limit
    // applies.
    return std::clamp<std::int64_t>(halfRefresh, 0, halfRetrace);
}

std::optional<TimelineEntry> ChooseFrame(std::span<const TimelineEntry> entries, std::int64_t heard,
                                         std::int64_t lead) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->sample <= heard + lead) return *entry;
    }
    return std::nullopt;
}

std::optional<TimelineEntry> ScreenFrames::Next(std::span<const TimelineEntry> entries,
                                                std::int64_t heard, std::int64_t lead) {
    const std::optional<TimelineEntry> chosen = ChooseFrame(entries, heard, lead);
    // Recorded numbers start at 1, so the initial 0 lets the first frame through.
    if (!chosen || chosen->number <= onScreen_) return std::nullopt;
    onScreen_ = chosen->number;
    return chosen;
}

}  // namespace qelth::live
