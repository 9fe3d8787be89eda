// The page's sound output: plays the pieces of rendered sound the page sends,
// in order, and reports which piece sample is playing at which frame of the
// audio context, so the page knows what is being heard. A piece that has not
// arrived in time is an underrun: silence, counted and reported.
class QelthSound extends AudioWorkletProcessor {
    constructor() {
        super();
        this.pieces = [];  // {left, right} Float32Arrays, oldest first
        this.offset = 0;  // frames of pieces[0] already played
        this.played = 0;  // song frames played so far
        this.underruns = 0;
        this.ended = false;  // the page has sent the last piece
        this.blocks = 0;
        this.port.onmessage = (event) => {
            const message = event.data;
            if (message.left) this.pieces.push(message);
            if (message.end) this.ended = true;
        };
    }

    process(inputs, outputs) {
        const left = outputs[0][0];
        const right = outputs[0][1] || outputs[0][0];
        const startFrame = currentFrame;
        const startPlayed = this.played;
        let written = 0;
        while (written < left.length && this.pieces.length > 0) {
            const piece = this.pieces[0];
            const count = Math.min(left.length - written, piece.left.length - this.offset);
            left.set(piece.left.subarray(this.offset, this.offset + count), written);
            right.set(piece.right.subarray(this.offset, this.offset + count), written);
            written += count;
            this.offset += count;
            this.played += count;
            if (this.offset === piece.left.length) {
                this.pieces.shift();
                this.offset = 0;
            }
        }
        if (written < left.length) {
            left.fill(0, written);
            right.fill(0, written);
            // Silence before the first piece or after the last is no underrun.
            if (this.played > 0 && !this.ended) ++this.underruns;
        }
        if (++this.blocks % 8 === 0 || written < left.length) {
            this.port.postMessage({
                frame: startFrame,
                played: startPlayed,
                playedNow: this.played,
                underruns: this.underruns,
            });
        }
        return true;
    }
}

registerProcessor('qelth-sound', QelthSound);
