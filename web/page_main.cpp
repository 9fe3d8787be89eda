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
#include "web/page_park.hpp"
#include "web/page_player.hpp"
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
    Park = 4,    // the parking worker beside a real-time show (web/page_park.hpp)
};

// A song time from the page's address, as the command line reads it; the
// message names the option the page's parameter stands for.
std::optional<platform::SongMoment> ReadMoment(const std::string& option, const std::string& at) {
    std::optional<platform::SongMoment> moment = platform::ParseSongMoment(at);
    if (!moment) {
        ReportEnd(2, option + ": '" + at + "' is not a song time (" +
                         std::string(platform::SongMomentForms) + ")");
    }
    return moment;
}

void RunPage(Mode mode, std::optional<std::uint32_t> seed, const std::string& at,
             const std::string& startAt) {
    if (mode == Mode::Park) {
        ReportEnd(web::ParkForPage(seed), {});
        return;
    }
    std::optional<platform::SongMoment> moment;
    if (mode == Mode::Shot && !(moment = ReadMoment("--shot", at))) return;
    // ?t=AT: the show from AT, as `--start AT`.
    std::optional<platform::SongMoment> start;
    if (!startAt.empty() && !(start = ReadMoment("--start", startAt))) return;

    // The native default pacing, as `qelth --headless` and `--shot` run it.
    run::Description description;
    description.seed = seed;
    description.soundHeard = mode == Mode::Show;
    if (mode == Mode::Show) {
        const web::PlayResult played = web::PlayShow(std::move(description), start, startAt);
        ReportEnd(played.status, played.message);
        return;
    }
    if (start) description.start.at = *start;
    run::Runner runner(std::move(description));
    platform::OfflineMachine& machine = runner.Machine();

    PageOutputs::Options outputOptions;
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

    web::WebPacer pacer(web::WebPacer::Pace::Fast, [&] { outputs.Flush(); });
    runner.PaceWith(&pacer);
    const int status = runner.Run().status;
    outputs.Finish();
    if (shot && !shot->AllReached() && status == 0) {
        // As `qelth --shot AT FILE` says it, with the song time for the file.
        ReportEnd(1, run::MissedShotMessage(at));
        return;
    }
    if (start && status == 0 && !runner.Gate()->Open()) {
        ReportEnd(1, "the show ended before the song time of " + startAt);
        return;
    }
    // A song that cannot be played: its console line is the message.
    ReportEnd(status, status != 0 && shot ? outputs.LastConsoleLine() : std::string());
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void qelth_run(int mode, int seeded, std::uint32_t seed,
                                               const char* at, const char* startAt) {
    RunPage(static_cast<Mode>(mode),
            seeded != 0 ? std::optional<std::uint32_t>(seed) : std::nullopt,
            at != nullptr ? std::string(at) : std::string(),
            startAt != nullptr ? std::string(startAt) : std::string());
}
