// The scene-start states of the show for one song and seed, made by the
// parking worker (park_worker.js) beside the playing show: the player's
// seeks start from them, the bar draws its scenes from them, and the start
// screen shows the poster picture the worker computes on its way.
export class Parking {
    // `program` is the compiled module, `song` the song's bytes (null: the
    // site's song is missing, and nothing is parked).
    constructor(program, song, seed) {
        this.scenes = [];  // {scene, name, sample, state}, in show order
        this.end = null;  // {retrace, sample} once the whole show has run
        this.poster = null;  // {sample, rgba}
        this.rows = null;  // Float64Array of (sample, position, row): where each row begins
        this.failed = false;
        this.listeners = new Set();
        this.worker = new Worker('park_worker.js');
        this.worker.onmessage = (event) => this.Take(event.data);
        // The worker's failure is the parking's, handled here (nothing more
        // is parked), and not an uncaught error of the page.
        this.worker.onerror = (event) => {
            event.preventDefault();
            this.Fail();
        };
        this.worker.postMessage({ program, song, seed });
    }

    Take(message) {
        if (message.parked) this.scenes.push(message.parked);
        if (message.end) this.end = message.end;
        if (message.rows) this.rows = message.rows;
        if (message.poster) this.poster = message.poster;
        if (message.done) {
            if (message.done.status !== 0) {
                this.failed = true;
                if (message.done.message) console.warn(message.done.message);
            }
            this.Stop();
        }
        for (const listener of this.listeners) listener(this);
    }

    Fail() {
        this.failed = true;
        this.Stop();
        for (const listener of this.listeners) listener(this);
    }

    // `listener(parking)` hears every finding.
    Listen(listener) {
        this.listeners.add(listener);
        listener(this);
    }

    Stop() {
        if (this.worker) {
            // Whatever a stopped worker still reports is nobody's.
            this.worker.onmessage = null;
            this.worker.onerror = (event) => event.preventDefault();
            this.worker.terminate();
        }
        this.worker = null;
    }
}
