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

void Carry(run::ShowControl& control, PlayerCommand command, double value) {
    switch (command) {
        case PlayerCommand::PauseAt:
            // The machine runs a little ahead of what is heard: the show
            // pauses on the picture being seen, found again from its scene's
            // start, so steps and links start from there.
            control.Pause();
            control.SeekTo(AtSample(value));
            break;
        case PlayerCommand::Pause:
            control.Pause();
            break;
        case PlayerCommand::Resume:
            control.Resume();
            break;
        case PlayerCommand::SeekTo:
            control.SeekTo(AtSample(value));
            break;
        case PlayerCommand::SeekBy:
            control.SeekBy(std::llround(value));
            break;
        case PlayerCommand::NextScene:
            control.NextScene();
            break;
        case PlayerCommand::PreviousScene:
            control.PreviousScene();
            break;
        case PlayerCommand::StepForward:
            control.StepForward();
            break;
        case PlayerCommand::StepBack:
            control.StepBack();
            break;
        case PlayerCommand::None:
            break;
    }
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
            Carry(control, static_cast<PlayerCommand>(kind), value);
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
