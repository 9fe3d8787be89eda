// The player side of a real-time run: the commands the page's bar and keys
// give (the program takes them, web/page_player.cpp, and carries them out
// with the show's own seeking, so every picture after a seek is the full
// show's), the scene-start states the parking worker made, and the sound
// output's part in a pause or a seek: it holds with a short fade while the
// show stands still or a seek is under way, and drops what it holds when the
// seek lands.
const SampleRate = 48000;
const RetraceSamples = SampleRate / 70.086;

// The program's command numbers (web/page_player.hpp).
const Commands = {
    PauseAt: 1, Resume: 2, SeekTo: 3, SeekBy: 4, NextScene: 5, PreviousScene: 6,
    StepForward: 7, StepBack: 8, Pause: 9,
};

export class Player {
    // `run` is the real-time run (page.js), `parking` the states for its song
    // and seed (park.js; may be null).
    constructor(run, parking) {
        this.run = run;
        this.parking = parking;
        this.commands = [];  // {kind, value} the program has not taken yet
        this.parkedTaken = 0;
        this.paused = false;
        // While set, the picture and the heard time stand at this sample: a
        // pause, or a seek under way.
        this.frozenAt = null;
        this.seeking = null;  // {at: performance.now(), target} of the seek under way
        this.flushes = 0;  // seeks that landed: the worklet's reports count them too
        this.landed = [];  // {sample, ms}: where each seek landed and how long it took
        this.listeners = new Set();
    }

    // Hears every change of state (paused, a seek landed).
    Listen(listener) {
        this.listeners.add(listener);
    }

    Changed() {
        for (const listener of this.listeners) listener(this);
    }

    Send(message) {
        const audio = this.run.audio;
        if (audio && !audio.closed) audio.node.port.postMessage(message);
    }

    Command(kind, value = 0) {
        this.commands.push({ kind, value });
    }

    // The sound stops (with its fade) and the picture stands while a seek
    // is under way.
    Hold(heard) {
        if (this.frozenAt === null) this.frozenAt = heard;
        this.Send({ hold: true });
    }

    // Pauses on what is heard now: the show is found again there, so that a
    // frame step or a link starts from the retrace on the canvas.
    Pause(heard) {
        if (this.paused || this.run.ended) return;
        this.paused = true;
        if (this.seeking) {
            // A seek under way lands paused.
            if (this.resumeWhenLanded) this.resumeWhenLanded = false;
            else this.Command(Commands.Pause);
        } else {
            this.Hold(heard);
            this.seeking = { at: performance.now(), target: heard };
            this.Command(Commands.PauseAt, heard);
        }
        this.Changed();
    }

    Resume() {
        if (!this.paused || this.run.ended) return;
        this.paused = false;
        // The program pauses again where a seek made while paused lands:
        // the resume waits for that.
        if (this.seeking) {
            this.resumeWhenLanded = true;
        } else {
            this.Command(Commands.Resume);
            // The sound goes on from the picture shown (after frame steps,
            // later than where it was held).
            this.Send({ hold: false, from: this.frozenAt });
            this.frozenAt = null;
        }
        this.Changed();
    }

    TogglePause(heard) {
        if (this.paused) this.Resume();
        else this.Pause(heard);
    }

    // A seek to a song sample, by a number of samples, to the next or the
    // previous scene; a paused show stays paused at the new moment.
    SeekTo(sample, heard) {
        this.Seek(heard, sample, () => this.Command(Commands.SeekTo, sample));
    }
    SeekBy(samples, heard) {
        this.Seek(heard, heard + samples, () => this.Command(Commands.SeekBy, samples));
    }
    NextScene(heard) {
        this.Seek(heard, null, () => this.Command(Commands.NextScene));
    }
    PreviousScene(heard) {
        this.Seek(heard, null, () => this.Command(Commands.PreviousScene));
    }
    Seek(heard, target, send) {
        if (this.run.ended) return;
        this.Hold(heard);
        this.seeking = { at: performance.now(), target };
        send();
        this.Changed();
    }

    // Frame steps, while paused: the picture of the next retrace that looks
    // different comes as a frame (shown at once, see Paused frames in
    // page.js); a step back is a seek.
    StepForward() {
        if (!this.paused || this.seeking) return;
        this.Command(Commands.StepForward);
    }
    StepBack(heard) {
        if (!this.paused || this.seeking) return;
        this.seeking = { at: performance.now(), target: null };
        this.Command(Commands.StepBack);
        this.Hold(heard);
    }

    // At each display refresh, with the heard sample.
    Refreshed(heard) {
        this.heard = heard;
        if (this.onRefresh) this.onRefresh(heard);
    }

    // A frame arrived while paused and settled: a step forward's picture.
    Stepped(sample) {
        this.frozenAt = sample;
        this.Changed();
    }

    // The program's side (Module.page, through page.js).
    nextCommand() {
        return this.commands.length > 0 ? this.commands.shift() : null;
    }
    parkedSize() {
        const scenes = this.parking ? this.parking.scenes : [];
        return this.parkedTaken < scenes.length ? scenes[this.parkedTaken].state.length : -1;
    }
    takeParked(heap, into) {
        heap.set(this.parking.scenes[this.parkedTaken++].state, into);
    }
    parkedEnd() {
        return this.parking ? this.parking.end : null;
    }
    // The show's clock starts at `sample`: at the start, and where a seek
    // (or the pause, found again) landed. What the sound output holds goes,
    // and it plays on from there unless paused.
    clockStarts(sample) {
        this.flushes += 1;
        this.Send({ flush: this.flushes, from: sample });
        if (this.seeking) {
            this.landed.push({ sample, ms: performance.now() - this.seeking.at });
            this.seeking = null;
        }
        if (this.resumeWhenLanded) {
            this.resumeWhenLanded = false;
            this.Command(Commands.Resume);
        }
        if (this.paused) {
            this.frozenAt = sample;
        } else {
            this.frozenAt = null;
            this.Send({ hold: false });
        }
        this.Changed();
    }

    // A command the program could not carry out (a scene not parked yet):
    // what was held for it goes on.
    commandIgnored(kind) {
        if (kind === Commands.StepForward || kind === Commands.Pause || kind === Commands.Resume) return;
        this.seeking = null;
        if (this.resumeWhenLanded) {
            this.resumeWhenLanded = false;
            this.Command(Commands.Resume);
        }
        if (!this.paused) {
            this.Send({ hold: false });
            this.frozenAt = null;
        }
        this.Changed();
    }

    // The heard sample while the show stands (null while it plays).
    Frozen() {
        return this.frozenAt;
    }

    // Where the shown retrace is while paused, for a link.
    PausedSample() {
        return this.paused && !this.seeking ? this.frozenAt : null;
    }
}

export { RetraceSamples };
