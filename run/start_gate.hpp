// A run that starts at a song time (--start, a seek): the show runs quietly,
// with the cheapest mixing and no output looking, from where it was started
// (the first scene or a parked scene start) to its first retrace at or after
// the moment. There the gate opens: the song is started again at full
// quality by the player's own seek to where it stands, and from that retrace
// on the outputs behind the gate see the run as they see a full show, with
// the full show's retrace numbers and music times.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/offline_machine.hpp"
#include "platform/song_time.hpp"

namespace qelth::run {

class StartGate final : public platform::OfflineMachine::Observer {
  public:
    using Retrace = platform::OfflineMachine::Retrace;

    // `soundHeard`: the outputs hear or write the sound, so the song is
    // started again at full quality when the gate opens.
    StartGate(platform::SongMoment at, bool soundHeard) : at_(at), soundHeard_(soundHeard) {}

    // An output that sees the run from the gate on.
    void Add(platform::OfflineMachine::Observer& output) { outputs_.push_back(&output); }
    // Called as the gate opens, before the outputs see its retrace; when it
    // returns false the gate stays shut for the rest of the run (the run
    // cannot start there and is being ended).
    void OnOpen(std::function<bool(const Retrace&)> opened) { opened_ = std::move(opened); }

    bool Open() const { return first_.has_value(); }
    // The retrace the gate opened at and its music time.
    std::optional<std::int64_t> FirstRetrace() const { return first_; }
    std::optional<std::int64_t> FirstSample() const { return firstSample_; }

    void OnRetrace(const Retrace& retrace) override;
    void OnAudio(std::span<const std::int16_t> interleaved) override;
    void OnConsoleLine(std::string_view text) override;

  private:
    platform::SongMoment at_;
    bool soundHeard_;
    std::vector<platform::OfflineMachine::Observer*> outputs_;
    std::function<bool(const Retrace&)> opened_;
    bool refused_ = false;
    std::optional<std::int64_t> first_;
    std::optional<std::int64_t> firstSample_;
};

// True when moment `a` is at or before moment `b` wherever the show stands
// (both positions, or both music times); nothing when they are of different
// forms, which only a run can compare.
std::optional<bool> AtOrBefore(const platform::SongMoment& a, const platform::SongMoment& b);

}  // namespace qelth::run
