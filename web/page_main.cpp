// The page's entry point: page.js calls qelth_run once per module instance
// with what the page's address asks for, and hears the end through
// ReportEnd.
#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/driver.hpp"
#include "music/midas.hpp"
#include "platform/offline_machine.hpp"
#include "platform/song_time.hpp"
#include "scenes/show.hpp"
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

    // Only the viewer's page is heard: the check pages mix the cheapest way,
    // as `qelth --headless` and `--shot` do, which leaves every frame as it is.
    music::midas::SetMixingQuality(mode == Mode::Show ? music::midas::MixingQuality::Normal
                                                      : music::midas::MixingQuality::Cheapest);

    // The native default pacing, as `qelth --headless` and `--shot` run it.
    platform::OfflineMachine::Options machineOptions;
    machineOptions.seed = seed;
    platform::OfflineMachine offline(machineOptions);

    PageOutputs::Options outputOptions;
    outputOptions.sound = mode == Mode::Show;
    outputOptions.frames = mode == Mode::Show;
    outputOptions.hashes = mode == Mode::Hashes;
    PageOutputs outputs(offline, outputOptions);
    offline.AddObserver(outputs);
    std::optional<web::ShotWatcher> shot;
    if (moment) {
        shot.emplace(offline, *moment);
        offline.AddObserver(*shot);
    }

    web::WebMachine machine(
        offline, mode == Mode::Show ? web::WebMachine::Pace::RealTime : web::WebMachine::Pace::Fast,
        [&] { outputs.Flush(); });
    int status = 0;
    {
        platform::MachineScope scope(machine);
        status = core::RunDemo(scenes::ShowSequence());
    }
    outputs.Finish();
    if (shot && !shot->Taken() && status == 0) {
        // As `qelth --shot AT FILE` says it, with the song time for the file.
        ReportEnd(1, "the show ended before the song time of " + at + "; it was not saved");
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
