#include "web/page_player.hpp"

#include <cmath>
#include <utility>

#include "run/parked_states.hpp"
#include "run/show_control.hpp"
#include "web/page_bridge.hpp"
#include "web/page_outputs.hpp"
#include "web/web_machine.hpp"

namespace qelth::web {
namespace {

// While paused the page gets its turn about once a display refresh.
constexpr int PausedWaitMilliseconds = 16;

platform::SongMoment AtSample(double sample) {
    platform::SongMoment at;
    at.sample = std::max<std::int64_t>(0, std::llround(sample));
    at.seconds = static_cast<double>(at.sample) / platform::SampleRate;
    return at;
}

// The states the parking worker made since last asked, into `parked`.
bool TakeParked(run::ParkedShow& parked) {
    bool took = false;
    std::string bytes;
    while (NextParkedState(bytes)) {
        if (std::optional<run::ParkedState> state = run::DecodeParkedState(bytes)) {
            parked.scenes.push_back(std::move(*state));
            took = true;
        }
    }
    std::int64_t retrace = 0, sample = 0;
    if (!parked.end && ParkedShowEnd(retrace, sample)) {
        parked.end = run::ShowEnd{retrace, sample};
        took = true;
    }
    return took;
}

// Carries a command out; false when it asked for nothing (a scene not
// parked yet, a step back from the first picture).
bool Carry(run::ShowControl& control, PlayerCommand command, double value) {
    switch (command) {
        case PlayerCommand::PauseAt:
            // The machine runs a little ahead of what is heard: the show
            // pauses on the picture being seen, found again from its scene's
            // start, so steps and links start from there.
            control.Pause();
            return control.SeekTo(AtSample(value));
        case PlayerCommand::Pause:
            control.Pause();
            return true;
        case PlayerCommand::Resume:
            control.Resume();
            return true;
        case PlayerCommand::SeekTo:
            return control.SeekTo(AtSample(value));
        case PlayerCommand::SeekBy:
            return control.SeekBy(std::llround(value));
        case PlayerCommand::NextScene:
            return control.NextScene();
        case PlayerCommand::PreviousScene:
            return control.PreviousScene();
        case PlayerCommand::StepForward:
            return control.StepForward();
        case PlayerCommand::StepBack:
            return control.StepBack();
        case PlayerCommand::None:
            break;
    }
    return false;
}

}  // namespace

PlayResult PlayShow(run::Description description, std::optional<platform::SongMoment> at,
                    const std::string& atText) {
    // What the worker parked before the click: a start at a moment begins at
    // the state of the scene that holds it.
    run::ParkedShow parked;
    TakeParked(parked);
    if (at) {
        if (const run::ParkedState* holder = parked.HolderOf(*at))
            description.start = run::StartFrom(*holder, *at);
        else
            description.start.at = *at;
    }
    run::ShowControl control(description, parked);

    std::optional<PageOutputs> outputs;
    PageOutputs::Options outputOptions;
    outputOptions.sound = true;
    outputOptions.frames = true;
    const auto takeCommands = [&] {
        bool took = false;
        run::ParkedShow more;
        if (TakeParked(more)) control.AddParked(more);
        double value = 0.0;
        for (int kind = NextCommand(value); kind != 0; kind = NextCommand(value)) {
            // The page holds its sound and picture for a seek until it lands:
            // one that asks for nothing lets them go again.
            if (!Carry(control, static_cast<PlayerCommand>(kind), value)) CommandIgnored(kind);
            took = true;
        }
        return took;
    };
    const auto flush = [&] {
        if (outputs) outputs->Flush();
    };
    WebPacer pacer(WebPacer::Pace::RealTime, flush, takeCommands);
    control.HandOnTo(&pacer);
    control.WaitWhilePausedWith([&] {
        flush();
        if (!takeCommands()) Wait(PausedWaitMilliseconds);
    });
    const run::Outcome outcome = control.Play([&](run::Runner& runner) {
        // Each run has outputs of its own: what an abandoned run held back
        // goes with it.
        outputs.emplace(runner.Machine(), outputOptions);
        runner.Observe(*outputs);
        outputOptions.linesFromFirstRetrace = true;  // for the runs after this one
        RunStarts();
    });
    if (outputs) outputs->Finish();
    PlayResult result;
    result.status = outcome.status;
    if (outcome.status == 0 && at && control.ShownRetrace() == 0) {
        result.status = 1;
        result.message = "the show ended before the song time of " + atText;
    }
    return result;
}

}  // namespace qelth::web
