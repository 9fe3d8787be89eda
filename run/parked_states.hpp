// Parked states: what a full run of the show (one seed, one pacing) has at
// the start of each scene, enough to start the show again right there as the
// full run goes on. A seek restores the one of the scene that holds the
// moment and runs on quietly from it.
//
// The demo's state is one copy per process, so a playing show cannot make
// the states of the scenes it has not reached: a copy of the program does
// (--park-states), a quiet run of the whole show that writes each state on
// its standard output as it passes the scene's start (app/parking_child.hpp
// reads them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver.hpp"
#include "platform/offline_machine.hpp"
#include "platform/song_time.hpp"
#include "run/runner.hpp"

namespace qelth::run {

struct ParkedState {
    std::size_t scene = 0;    // index in the scene table
    std::int64_t sample = 0;  // the music time of the scene's start
    core::ShowState show;
    // Where the pacing of copies stands (a scene's first copy may wait for
    // the previous scene's last one).
    platform::OfflineMachine::CopyPacing copyPacing;
    friend bool operator==(const ParkedState&, const ParkedState&) = default;
};

// The state of the running show on `machine`, taken just before scene
// `scene` starts (in the driver's beforeScene).
ParkedState ParkHere(std::size_t scene, const platform::OfflineMachine& machine);

// Where a full run of the show ends: its last retrace and that retrace's
// music time.
struct ShowEnd {
    std::int64_t retrace = 0;
    std::int64_t sample = 0;
    friend bool operator==(const ShowEnd&, const ShowEnd&) = default;
};

// Everything a dry run has made so far.
struct ParkedShow {
    std::vector<ParkedState> scenes;  // in show order, as they were reached
    std::optional<ShowEnd> end;       // set once the dry run is over

    // The state of the last scene that starts before the show's first
    // retrace at or after `moment` (a scene that starts right at that
    // retrace comes after it); the first scene's for a moment at the show's
    // start; nullptr when no state is parked yet.
    const ParkedState* HolderOf(const platform::SongMoment& moment) const;
};

// Runs the whole show quietly in this process (the cheapest mixing, console
// lines kept back) and hands over each scene's state as the run reaches its
// start. Returns the run's exit status (1 after a music failure) and sets
// `end` when the show ended normally.
int ParkShow(std::span<const core::Scene> scenes, std::string_view moduleFileName,
             const platform::Pacing& pacing, std::optional<std::uint32_t> seed,
             const std::function<void(const ParkedState&)>& parked, ShowEnd& end);

// One state as bytes for another process, and back. Decoding takes exactly
// what encoding makes and refuses anything else (truncated, trailing bytes,
// screens of the wrong size).
std::string EncodeParkedState(const ParkedState& state);
std::optional<ParkedState> DecodeParkedState(std::string_view bytes);

// The stream a --park-states copy writes: records of one kind byte and a
// 32-bit little-endian length, then the bytes. 'S' is a state, 'E' the
// show's end (two 64-bit numbers: the last retrace and its sample).
inline constexpr char StateRecord = 'S';
inline constexpr char EndRecord = 'E';
std::string EncodeRecord(char kind, std::string_view payload);
std::string EncodeShowEnd(const ShowEnd& end);
std::optional<ShowEnd> DecodeShowEnd(std::string_view bytes);

// Takes whole records off the front of `buffer` into `show`; leaves a
// record that has not fully arrived. False, with `error` set, at a record
// that does not decode.
bool TakeRecords(std::string& buffer, ParkedShow& show, std::string& error);

// --park-states: the dry run of the show with each state written to `fd` as
// a record as it is reached, then the end record. Returns the exit status:
// the run's, or 1 when `fd` cannot be written.
int WriteParkedStates(int fd, std::span<const core::Scene> scenes, std::string_view moduleFileName,
                      const platform::Pacing& pacing, std::optional<std::uint32_t> seed);

// Where a run starts that starts at a parked scene start: the state, its
// music time and its pacing of copies (the first scene's state is the show's
// own start); with `at`, the run goes on quietly from there to that moment.
Start StartFrom(const ParkedState& state, std::optional<platform::SongMoment> at = std::nullopt);

}  // namespace qelth::run
