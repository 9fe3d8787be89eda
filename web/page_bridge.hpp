// The page's JavaScript side as the C++ side sees it: where frames, sound and
// console lines go, the heard clock, the keys, and the wait that gives the
// browser its turn. The script behind these is web/page/page.js.
#pragma once

#include <cstdint>
#include <string_view>

namespace qelth::web {

// A 320 x 200 RGBA picture that is seen from music time `sample` on.
void ShowFrame(std::int64_t sample, const std::uint8_t* rgba);
// Rendered sound: `frames` interleaved stereo 16-bit frames at SampleRate.
void PlaySound(const std::int16_t* interleaved, std::size_t frames);
// A console line written at music time `sample`.
void ShowConsoleLine(std::int64_t sample, std::string_view text);
// The per-retrace fingerprint list of a checking run, one line per retrace.
void ReportFrameHashes(std::string_view lines);

// The music time being heard now, in samples (0 before the sound starts).
std::int64_t HeardSample();
// The next scan-code byte the page's keys produced, or -1.
int NextScanCodeByte();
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
