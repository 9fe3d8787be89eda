#include "web/page_bridge.hpp"

#include <emscripten.h>

#include <string>

// Module.page is the controller object page.js hands to the module.
// clang-format off
EM_JS(void, qelth_show_frame, (double sample, const std::uint8_t* rgba), {
    Module.page.frame(sample, HEAPU8.subarray(rgba, rgba + 320 * 200 * 4));
});
EM_JS(void, qelth_play_sound, (const std::int16_t* samples, int frames), {
    Module.page.sound(HEAP16.subarray(samples >> 1, (samples >> 1) + 2 * frames));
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
EM_ASYNC_JS(void, qelth_wait, (int milliseconds), { await Module.page.wait(milliseconds); });
// clang-format on

namespace qelth::web {

void ShowFrame(std::int64_t sample, const std::uint8_t* rgba) {
    qelth_show_frame(static_cast<double>(sample), rgba);
}

void PlaySound(const std::int16_t* interleaved, std::size_t frames) {
    qelth_play_sound(interleaved, static_cast<int>(frames));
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

void Wait(int milliseconds) {
    qelth_wait(milliseconds);
}

}  // namespace qelth::web
