// The page's JavaScript side as the C++ side sees it: where frames, sound and
// console lines go, the heard clock, the keys, and the wait that gives the
// browser its turn. The script behind these is web/page/page.js.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelth::web {

// A 320 x 200 RGBA picture that is seen from music time `sample` on.
void ShowFrame(std::int64_t sample, const std::uint8_t* rgba);
// Rendered sound: `frames` interleaved stereo 16-bit frames at SampleRate,
// the first of them at music time `sample`.
void PlaySound(std::int64_t sample, const std::int16_t* interleaved, std::size_t frames);
// The run's clock starts (again) at music time `sample`: a seek has landed
// there, and what the page holds of the time before goes.
void ClockStarts(std::int64_t sample);
// A run of the player starts (the show's first, or one after a seek): what
// the page holds of the runs before goes.
void RunStarts();
// A console line written at music time `sample`.
void ShowConsoleLine(std::int64_t sample, std::string_view text);
// The per-retrace fingerprint list of a checking run, one line per retrace.
void ReportFrameHashes(std::string_view lines);

// The music time being heard now, in samples (0 before the sound starts).
std::int64_t HeardSample();
// The next scan-code byte the page's keys produced, or -1.
int NextScanCodeByte();
// The page's next command to the player (web/page_player.hpp), with its
// number in `value`; 0 when there is none.
int NextCommand(double& value);
// The command of kind `kind` asked for nothing (see web/page_player.hpp).
void CommandIgnored(int kind);
// The next state the parking worker made that this run has not taken yet,
// as EncodeParkedState wrote it; false when there is none.
bool NextParkedState(std::string& bytes);
// The show's last retrace and its music time, once the parking worker has
// run the whole show; false before.
bool ParkedShowEnd(std::int64_t& retrace, std::int64_t& sample);

// The parking worker's findings: a scene's start (its index, name, music
// time and state), the show's end, and the poster picture (RGBA).
void ReportParked(std::size_t scene, std::string_view name, std::int64_t sample,
                  std::string_view state);
void ReportShowEnd(std::int64_t retrace, std::int64_t sample);
// Where each song row is first reached: triples of music time, order
// position and row.
void ReportRows(const std::vector<double>& rows);
void ReportPoster(std::int64_t sample, const std::uint8_t* rgba);

// Milliseconds since the page loaded.
double NowMilliseconds();
// Gives the browser its turn for about `milliseconds` (0: just one turn).
// Resumes only while the page still wants this run.
void Wait(int milliseconds);

}  // namespace qelth::web

namespace qelth::web {
// The run is over: its exit status, and for a failed check page the message
// the native program gives for the same failure (empty otherwise).
void ReportEnd(int status, std::string_view message);
}  // namespace qelth::web
