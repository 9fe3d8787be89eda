/*
 * Carries calls between the C++ side and the controller object in Module.page. The EM_JS bodies
 * are the JavaScript half, and the functions in the namespace convert C++ types to what those
 * bodies take. Music times cross as doubles, which hold whole numbers exactly up to 2^53. Pointers
 * arrive in JavaScript as byte offsets into the module's memory, so views of wider elements need
 * them shifted. Frames and sound go over as views of that memory, valid only until C++ reuses the
 * buffer, while parked states, rows and the poster are copied by slice.
 */
#include "web/page_bridge.hpp"

#include <emscripten.h>

#include <string>

// Module.page is the controller object page.js hands to the module.
// clang-format off
EM_JS(void, qelth_show_frame, (double sample, const std::uint8_t* rgba), {
    Module.page.frame(sample, HEAPU8.subarray(rgba, rgba + 320 * 200 * 4));
});
// HEAP16 counts in 16-bit elements, hence the shift by 1, and each stereo frame is two of them:
// 2048 frames at byte 4096 are elements 2048 up to 6144.
EM_JS(void, qelth_play_sound, (double sample, const std::int16_t* samples, int frames), {
    Module.page.sound(sample, HEAP16.subarray(samples >> 1, (samples >> 1) + 2 * frames));
});
EM_JS(void, qelth_clock_starts, (double sample), { Module.page.clockStarts(sample); });
EM_JS(void, qelth_run_starts, (), { Module.page.runStarts(); });
// Kind 0 ends the callers' loop, and `value` is then left as it was. A command without a number
// gives 0.
EM_JS(int, qelth_next_command, (double* value), {
    const command = Module.page.nextCommand();
    if (!command) return 0;
    HEAPF64[value >> 3] = command.value || 0;
    return command.kind;
});
EM_JS(void, qelth_command_ignored, (int kind), { Module.page.commandIgnored(kind); });
EM_JS(int, qelth_parked_size, (), { return Module.page.parkedSize(); });
EM_JS(void, qelth_take_parked, (std::uint8_t* into), { Module.page.takeParked(HEAPU8, into); });
EM_JS(int, qelth_parked_end, (double* retrace, double* sample), {
    const end = Module.page.parkedEnd();
    if (!end) return 0;
    HEAPF64[retrace >> 3] = end.retrace;
    HEAPF64[sample >> 3] = end.sample;
    return 1;
});
// The copy matters: the caller's encoded state is a temporary that is gone once the call returns.
EM_JS(void, qelth_report_parked, (int scene, const char* name, double sample,
                                  const std::uint8_t* state, int size), {
    Module.page.parked(scene, UTF8ToString(name), sample, HEAPU8.slice(state, state + size));
});
EM_JS(void, qelth_report_show_end, (double retrace, double sample), {
    Module.page.showEnd(retrace, sample);
});
// `count` is the number of doubles, three to a row entry, not the number of entries.
EM_JS(void, qelth_report_rows, (const double* rows, int count), {
    Module.page.rows(HEAPF64.slice(rows >> 3, (rows >> 3) + count));
});
EM_JS(void, qelth_report_poster, (double sample, const std::uint8_t* rgba), {
    Module.page.poster(sample, HEAPU8.slice(rgba, rgba + 320 * 200 * 4));
});
EM_JS(void, qelth_console_line, (double sample, const char* text), {
    Module.page.consoleLine(sample, UTF8ToString(text));
});
EM_JS(void, qelth_frame_hashes, (const char* lines), {
    Module.page.frameHashes(UTF8ToString(lines));
});
EM_JS(void, qelth_report_end, (int status, const char* message), {
    Module.page.end(status, UTF8ToString(message));
});
EM_JS(double, qelth_heard_sample, (), { return Module.page.heardSample(); });
EM_JS(int, qelth_next_scan_code, (), { return Module.page.nextScanCode(); });
// Suspends the C++ stack until the page's promise resolves, so the browser can run other work
// meanwhile.
EM_ASYNC_JS(void, qelth_wait, (int milliseconds), { await Module.page.wait(milliseconds); });
// clang-format on

namespace qelth::web {

void ShowFrame(std::int64_t sample, const std::uint8_t* rgba) {
    qelth_show_frame(static_cast<double>(sample), rgba);
}

void PlaySound(std::int64_t sample, const std::int16_t* interleaved, std::size_t frames) {
    qelth_play_sound(static_cast<double>(sample), interleaved, static_cast<int>(frames));
}

void ClockStarts(std::int64_t sample) {
    qelth_clock_starts(static_cast<double>(sample));
}

void RunStarts() {
    qelth_run_starts();
}

int NextCommand(double& value) {
    return qelth_next_command(&value);
}

void CommandIgnored(int kind) {
    qelth_command_ignored(kind);
}

// A negative size means nothing is waiting; zero still counts as a state. The buffer is resized
// before its address is taken, since growing can move it, and the page then fills it in place.
bool NextParkedState(std::string& bytes) {
    const int size = qelth_parked_size();
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    qelth_take_parked(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return true;
}

// The outputs are written only on success.
bool ParkedShowEnd(std::int64_t& retrace, std::int64_t& sample) {
    double endRetrace = 0.0, endSample = 0.0;
    if (qelth_parked_end(&endRetrace, &endSample) == 0) return false;
    retrace = static_cast<std::int64_t>(endRetrace);
    sample = static_cast<std::int64_t>(endSample);
    return true;
}

// The temporary string gives the name the terminating NUL that UTF8ToString looks for, and lives
// until the call ends. The state may hold zero bytes, so it goes with its length.
void ReportParked(std::size_t scene, std::string_view name, std::int64_t sample,
                  std::string_view state) {
    qelth_report_parked(
        static_cast<int>(scene), std::string(name).c_str(), static_cast<double>(sample),
        reinterpret_cast<const std::uint8_t*>(state.data()), static_cast<int>(state.size()));
}

void ReportShowEnd(std::int64_t retrace, std::int64_t sample) {
    qelth_report_show_end(static_cast<double>(retrace), static_cast<double>(sample));
}

void ReportRows(const std::vector<double>& rows) {
    qelth_report_rows(rows.data(), static_cast<int>(rows.size()));
}

void ReportPoster(std::int64_t sample, const std::uint8_t* rgba) {
    qelth_report_poster(static_cast<double>(sample), rgba);
}

void ShowConsoleLine(std::int64_t sample, std::string_view text) {
    qelth_console_line(static_cast<double>(sample), std::string(text).c_str());
}

void ReportFrameHashes(std::string_view lines) {
    qelth_frame_hashes(std::string(lines).c_str());
}

void ReportEnd(int status, std::string_view message) {
    qelth_report_end(status, std::string(message).c_str());
}

std::int64_t HeardSample() {
    return static_cast<std::int64_t>(qelth_heard_sample());
}

int NextScanCodeByte() {
    return qelth_next_scan_code();
}

double NowMilliseconds() {
    return emscripten_get_now();
}

// Heard time, keys and commands may all have changed on return, so callers read them again.
void Wait(int milliseconds) {
    qelth_wait(milliseconds);
}

}  // namespace qelth::web
