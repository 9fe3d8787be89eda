// The page's sound output: plays the pieces of rendered sound the page sends,
// in order, and reports which song sample is playing at which frame of the
// audio context, so the page knows what is being heard. A piece that has not
// arrived in time is an underrun: silence, counted and reported.
//
// The player's messages: `hold` stops the sound (a pause, a seek under way)
// with a fade of FadeFrames and keeps the pieces; `flush` drops every piece
// (a seek has landed: the sound goes on from its song sample `from`); `hold:
// false` plays on, from the song sample `from` when given (after frame
// steps), with a fade-in; `muted` plays silence in place of the sound.
const FadeFrames = 240;  // 5 ms at 48 kHz

class QelthSound extends AudioWorkletProcessor {
    constructor() {
        super();
        this.pieces = [];  // {left, right, sample} Float32Arrays, oldest first
        this.offset = 0;  // frames of pieces[0] already played
        this.played = 0;  // the song sample of the next frame to play
        this.started = false;  // a piece has played since the start or the last flush
        this.underruns = 0;
        this.ended = false;  // the page has sent the last piece
        this.holding = false;
        this.fadingOut = 0;  // frames of the fade-out to a hold still to play
        this.fadingIn = 0;  // frames of the fade-in still to play
        this.muted = false;
        this.flushes = 0;
        this.blocks = 0;
        this.changed = false;  // report at the next block
        this.port.onmessage = (event) => this.Take(event.data);
    }

    Take(message) {
        if (message.left) {
            if (this.pieces.length === 0 && !this.started) this.played = message.sample;
            this.pieces.push(message);
        }
        if (message.end) this.ended = true;
        if (message.muted !== undefined) this.muted = message.muted;
        if (message.flush !== undefined) {
            this.pieces = [];
            this.offset = 0;
            this.played = message.from;
            this.started = false;
            this.ended = false;
            this.flushes = message.flush;
            this.fadingOut = 0;
            this.fadingIn = FadeFrames;
            this.changed = true;
        }
        if (message.hold === true && !this.holding) {
            this.holding = true;
            this.fadingOut = FadeFrames;
            this.changed = true;
        } else if (message.hold === false) {
            if (message.from !== undefined) this.DropBefore(message.from);
            this.holding = false;
            this.fadingOut = 0;
            this.fadingIn = FadeFrames;
            this.changed = true;
        }
    }

    // Drops what is queued before song sample `from`.
    DropBefore(from) {
        while (this.pieces.length > 0) {
            const piece = this.pieces[0];
            const end = piece.sample + piece.left.length;
            if (end > from) {
                this.offset = Math.max(0, from - piece.sample);
                break;
            }
            this.pieces.shift();
            this.offset = 0;
        }
        this.played = Math.max(this.played, from);
    }

    process(inputs, outputs) {
        const left = outputs[0][0];
        const right = outputs[0][1] || outputs[0][0];
        const startFrame = currentFrame;
        // While holding (after its fade-out) nothing plays and the song
        // position stands still.
        let room = left.length;
        if (this.holding) room = Math.min(room, this.fadingOut);
        const startPlayed = this.pieces.length > 0 ? this.pieces[0].sample + this.offset : this.played;
        let written = 0;
        while (written < room && this.pieces.length > 0) {
            const piece = this.pieces[0];
            const count = Math.min(room - written, piece.left.length - this.offset);
            left.set(piece.left.subarray(this.offset, this.offset + count), written);
            right.set(piece.right.subarray(this.offset, this.offset + count), written);
            written += count;
            this.offset += count;
            this.played = piece.sample + this.offset;
            if (this.offset === piece.left.length) {
                this.pieces.shift();
                this.offset = 0;
            }
        }
        if (written > 0) this.started = true;
        this.Fade(left, right, written);
        if (this.muted) {
            left.fill(0, 0, written);
            right.fill(0, 0, written);
        }
        if (written < left.length) {
            left.fill(0, written);
            right.fill(0, written);
            // Silence before the first piece, after the last, while holding
            // or before a seek's first piece is no underrun.
            if (this.started && !this.ended && !this.holding) ++this.underruns;
        }
        if (++this.blocks % 8 === 0 || written < left.length || this.changed) {
            this.changed = false;
            this.port.postMessage({
                frame: startFrame,
                played: startPlayed,
                playedNow: this.played,
                underruns: this.underruns,
                holding: this.holding,
                flushes: this.flushes,
                playing: written > 0,
            });
        }
        return true;
    }

    // The fades at a hold and after it, linear over FadeFrames.
    Fade(left, right, written) {
        for (let i = 0; i < written; ++i) {
            let gain = 1;
            if (this.holding) {
                gain = Math.max(0, this.fadingOut - 1) / FadeFrames;
                this.fadingOut = Math.max(0, this.fadingOut - 1);
            } else if (this.fadingIn > 0) {
                gain = 1 - this.fadingIn / FadeFrames;
                --this.fadingIn;
            } else {
                break;
            }
            left[i] *= gain;
            right[i] *= gain;
        }
    }
}

registerProcessor('qelth-sound', QelthSound);
