// The page's entry point: page.js calls qelth_run once per module instance
// with what the page's address asks for, and hears the end through
// ReportEnd.
#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/song_time.hpp"
#include "run/moment_watcher.hpp"
#include "run/runner.hpp"
#include "web/page_bridge.hpp"
#include "web/page_outputs.hpp"
#include "web/web_machine.hpp"

namespace {

using namespace qelth;
using web::PageOutputs;
using web::ReportEnd;

enum class Mode : int {
    Show = 0,    // index.html, ?seed=N: in real time with sound
    Fast = 1,    // ?fast=1: silently, as fast as it can, to the credits
    Shot = 2,    // ?shot=AT: silently, as fast as it can, up to AT
    Hashes = 3,  // ?fast=1&hashes=1: as Fast, with the per-retrace fingerprints
};

void RunPage(Mode mode, std::optional<std::uint32_t> seed, const std::string& at) {
    std::optional<platform::SongMoment> moment;
    if (mode == Mode::Shot) {
        moment = platform::ParseSongMoment(at);
        if (!moment) {
            ReportEnd(2, "--shot: '" + at + "' is not a song time (" +
                             std::string(platform::SongMomentForms) + ")");
            return;
        }
    }

    // The native default pacing, as `qelth --headless` and `--shot` run it.
    run::Description description;
    description.seed = seed;
    description.soundHeard = mode == Mode::Show;
    run::Runner runner(std::move(description));
    platform::OfflineMachine& machine = runner.Machine();

    PageOutputs::Options outputOptions;
    outputOptions.sound = mode == Mode::Show;
    outputOptions.frames = mode == Mode::Show;
    outputOptions.hashes = mode == Mode::Hashes;
    PageOutputs outputs(machine, outputOptions);
    runner.Observe(outputs);
    // ?shot=AT: the frame visible at AT goes to the canvas, and the show
    // ends there, as `--shot` does.
    std::optional<run::MomentWatcher> shot;
    if (moment) {
        shot.emplace(machine, std::vector{*moment},
                     [](std::size_t, const platform::OfflineMachine::Retrace& retrace) {
                         web::ShowShotFrame(retrace);
                     });
        runner.Observe(*shot);
    }

    web::WebPacer pacer(
        mode == Mode::Show ? web::WebPacer::Pace::RealTime : web::WebPacer::Pace::Fast,
        [&] { outputs.Flush(); });
    runner.PaceWith(&pacer);
    const int status = runner.Run().status;
    outputs.Finish();
    if (shot && !shot->AllReached() && status == 0) {
        // As `qelth --shot AT FILE` says it, with the song time for the file.
        ReportEnd(1, run::MissedShotMessage(at));
        return;
    }
    // A song that cannot be played: its console line is the message.
    ReportEnd(status, status != 0 && shot ? outputs.LastConsoleLine() : std::string());
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void qelth_run(int mode, int seeded, std::uint32_t seed,
                                               const char* at) {
    RunPage(static_cast<Mode>(mode),
            seeded != 0 ? std::optional<std::uint32_t>(seed) : std::nullopt,
            at != nullptr ? std::string(at) : std::string());
}
