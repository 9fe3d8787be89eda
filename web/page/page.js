// The page: reads what its address asks for, loads the program, and for each
// run of the show gives the module a controller (Module.page) that takes its
// frames, sound and console lines and feeds it the heard clock and the keys.
//   index.html                 click to start, the show in real time with sound
//   index.html?seed=N          the same with a fixed seed
//   index.html?fast=1&seed=N   silently, as fast as it can, to the credits
//   index.html?shot=AT&seed=N  silently, as fast as it can, the frame at AT alone
//   index.html?t=AT&seed=N     the show from AT (with fast=1: silently, as fast as it can)
import { HeardClock, OutputLatencySeconds } from './heard_clock.js';
import { Player } from './player.js';
import { SetUpPlayer } from './player_page.js';
import { Parking } from './park.js';
import { Clock } from './links.js';

const SampleRate = 48000;
const Width = 320;
const Height = 200;
const params = new URLSearchParams(location.search);

const canvas = document.getElementById('screen');
const context2d = canvas.getContext('2d');
const consoleBox = document.getElementById('console');
const overlay = document.getElementById('start');
const overlayText = document.getElementById('start-text');
const stats = {
    underruns: 0,
    clickToFirstFrameMs: null,
    lagMs: { count: 0, mean: 0, min: 0, max: 0 },  // per new picture, see Present
    framesSkipped: 0,  // pictures replaced before a display refresh showed them
    // Display refreshes while the show plays, and the longest time between
    // two new pictures on the canvas (both from the first picture on).
    refreshes: 0,
    longestGapMs: 0,
    heardSeconds: 0,
    heardClock: null,  // 'output stamp', 'context time' or 'context start': what the heard clock follows
    status: null,
};
window.qelthStats = stats;
// For the tests and measurements: the playing run's player (its state, the
// seeks that landed and how long each took) and the parking run's findings.
window.qelthPlayer = () => (currentRun && currentRun.player) || null;

// A seed as the command line takes it: a whole number from 0 to 2^32 - 1.
function ParseSeed(text) {
    if (text === null) return { seeded: false, seed: 0 };
    if (!/^[0-9]{1,10}$/.test(text) || Number(text) > 4294967295) return null;
    return { seeded: true, seed: Number(text) };
}

function ShowConsole(text) {
    consoleBox.textContent += text + '\n';
    consoleBox.hidden = false;
}

// The program and the song, fetched once per page as bytes (any type the
// server sends them as works), the program compiled once: every run makes its
// instance from the one compiled module. `progress(loaded, total)` hears the
// bytes as they come.
async function FetchBytes(name, progress) {
    const response = await fetch(name);
    if (!response.ok) return { response, bytes: null };
    const total = Number(response.headers.get('Content-Length')) || 0;
    if (!response.body || !progress) return { response, bytes: new Uint8Array(await response.arrayBuffer()) };
    const reader = response.body.getReader();
    const pieces = [];
    let loaded = 0;
    for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        pieces.push(value);
        loaded += value.length;
        progress(loaded, total);
    }
    const bytes = new Uint8Array(loaded);
    let offset = 0;
    for (const piece of pieces) {
        bytes.set(piece, offset);
        offset += piece.length;
    }
    return { response, bytes };
}

let programPromise = null;
function LoadProgram(progress) {
    if (!programPromise) {
        programPromise = (async () => {
            const { response, bytes } = await FetchBytes('qelth.wasm', progress);
            if (!bytes) throw new Error(`qelth.wasm: ${response.status} ${response.statusText}`);
            return WebAssembly.compile(bytes);
        })();
        // A failed load is tried again by the next run.
        programPromise.catch(() => { programPromise = null; });
    }
    return programPromise;
}
let songPromise = null;
function LoadSong(progress) {
    if (!songPromise) {
        songPromise = (async () => {
            // No song: the program then says so as natively ("File does not exist").
            const { bytes } = await FetchBytes('exel.s3m', progress);
            return bytes;
        })();
        songPromise.catch(() => { songPromise = null; });
    }
    return songPromise;
}

// The shot's song time as the program gets it: a C string ends at its first
// NUL, so a NUL in the address (%00) is handed on as the visible \0, which
// the program refuses with the message it gives any trailing text.
function ShotArgument(text) {
    return (text || '').replace(/\0/g, '\\0');
}

// Runs `callback` in a later turn of the page's event loop, at once.
const turnChannel = new MessageChannel();
const turnCallbacks = [];
turnChannel.port1.onmessage = () => turnCallbacks.shift()();
function NextTurn(callback) {
    turnCallbacks.push(callback);
    turnChannel.port2.postMessage(null);
}

// One run of the show in its own module instance.
class Run {
    constructor(mode, audio) {
        this.mode = mode;  // 'show', 'fast', 'shot' or 'hashes'
        this.audio = audio;  // {context, node} for 'show'
        this.abandoned = false;
        this.frames = [];  // {sample, image}, oldest first
        this.spareImages = [];  // pictures shown and replaced, for reuse
        this.lines = [];  // {sample, text} not shown yet
        this.keys = [];  // scan-code bytes not delivered yet
        this.sentFrames = 0;
        this.report = null;  // the sound worklet's last report
        this.ended = null;  // {status, message} once the program returned
        this.finished = false;
        this.heardClock = audio ? audio.clock : null;
        this.refreshMs = 1000 / 60;  // the display's refresh interval, measured as it goes
        this.lastNewPictureAt = null;
        this.player = null;  // a real-time run's Player (player.js)
        this.epochStart = 0;  // the song sample the clock started at last
    }

    // Module.page, called from web/page_bridge.cpp.
    frame(sample, rgba) {
        if (this.abandoned) return;
        // Reused pictures: a new one for every frame would leave the
        // collector 18 MB a second to clear, and its pauses cost sound.
        const image = this.spareImages.pop() || new ImageData(Width, Height);
        image.data.set(rgba);
        if (this.mode === 'shot') {
            context2d.putImageData(image, 0, 0);
            SetIconOnce();
            this.shotShown = true;
            document.title = 'qelth: shot ready';
            return;
        }
        this.frames.push({ sample, image });
    }
    sound(sample, interleaved) {
        if (this.abandoned || !this.audio) return;
        const frames = interleaved.length / 2;
        const left = new Float32Array(frames);
        const right = new Float32Array(frames);
        for (let i = 0; i < frames; ++i) {
            left[i] = interleaved[2 * i] / 32768;
            right[i] = interleaved[2 * i + 1] / 32768;
        }
        // The song sample the output has been sent up to.
        this.sentFrames = sample + frames;
        this.audio.node.port.postMessage({ left, right, sample }, [left.buffer, right.buffer]);
    }
    consoleLine(sample, text) {
        if (this.abandoned) return;
        if (this.mode === 'show') this.lines.push({ sample, text });
        else ShowConsole(text);
    }
    frameHashes(text) {
        window.qelthFrameHashes = text;
    }
    // How far the machine may run ahead is measured from what the output
    // has taken: an output that buffers more than that lead (WebKitGTK's on
    // a busy machine) would starve if it were measured from what is heard.
    heardSample() {
        return this.audio ? TakenSample(this) : 0;
    }
    nextScanCode() {
        return this.keys.length > 0 ? this.keys.shift() : -1;
    }
    // The player's side of the bridge (player.js).
    runStarts() {
        // A seek starts a run: the pictures, lines and keys of the time
        // before go.
        for (const frame of this.frames) this.spareImages.push(frame.image);
        this.frames = [];
        this.lines = [];
        this.keys = [];
    }
    clockStarts(sample) {
        this.sentFrames = sample;
        this.epochStart = sample;
        this.report = null;
        if (this.player) this.player.clockStarts(sample);
    }
    nextCommand() {
        return this.player ? this.player.nextCommand() : null;
    }
    commandIgnored(kind) {
        if (this.player) this.player.commandIgnored(kind);
    }
    parkedSize() {
        return this.player ? this.player.parkedSize() : -1;
    }
    takeParked(heap, into) {
        this.player.takeParked(heap, into);
    }
    parkedEnd() {
        return this.player ? this.player.parkedEnd() : null;
    }
    wait(milliseconds) {
        // An abandoned run's promise never settles: its instance stays where
        // it is until it is collected. A turn without a delay is a message
        // to this page, not a timer: browsers hold nested timers back by
        // 4 ms, a tenth of a fast run's time between turns.
        return new Promise((resolve) => {
            if (this.abandoned) return;
            const resume = () => { if (!this.abandoned) resolve(); };
            if (milliseconds > 0) setTimeout(resume, milliseconds);
            else NextTurn(resume);
        });
    }
    end(status, message) {
        if (this.abandoned) return;
        this.ended = { status, message };
        stats.status = status;
        if (this.audio) this.audio.node.port.postMessage({ end: true });
        if (this.mode === 'shot') {
            if (message) document.title = 'qelth: shot failed: ' + message;
            else if (!this.shotShown) document.title = 'qelth: shot failed: the show ended';
        } else if (this.mode !== 'show') {
            this.Finish();
        }
    }

    // The show is over for the viewer: for a real-time run, once the last of
    // its sound has been heard.
    Finish() {
        if (this.finished) return;
        this.finished = true;
        for (const line of this.lines) ShowConsole(line.text);
        this.lines = [];
        // The program's message for a start it could not make (?t= after
        // the show's end).
        if (this.ended.message) ShowConsole(this.ended.message);
        document.body.classList.add('ended');
        document.title = this.ended.status === 0 ? 'qelth: show ended' : 'qelth: show failed';
        if (this.audio) {
            // The viewer's page: the sound device goes, the show may start again.
            this.Release();
            overlay.hidden = false;
            overlayText.textContent = 'Click to watch again';
            if (showFinished) showFinished(this);
        }
    }

    // The sound device goes, once: closing a closed context throws.
    CloseSound() {
        if (!this.audio || this.audio.closed) return;
        this.audio.closed = true;
        this.audio.node.port.onmessage = null;
        this.audio.node.port.postMessage({ end: true });
        this.audio.node.disconnect();
        if (this.audio.context.state !== 'closed') this.audio.context.close().catch(() => {});
    }

    // Everything the run holds goes with it (its pictures, sound and program
    // instance), so that a page started again and again does not grow.
    Release() {
        this.CloseSound();
        this.frames = [];
        this.spareImages = [];
        this.lines = [];
        this.keys = [];
        this.module = null;
    }

    // Ends a run that is replaced (a new run or a dropped song).
    Abandon() {
        this.abandoned = true;
        this.Release();
    }
}

// The page's icon: the program's first picture on this page, made small.
let iconSet = false;
function SetIconOnce() {
    if (iconSet) return;
    iconSet = true;
    const icon = document.createElement('canvas');
    icon.width = 64;
    icon.height = 64;
    const draw = icon.getContext('2d');
    draw.imageSmoothingEnabled = true;
    // The middle of the 320 x 200 picture, square.
    draw.drawImage(canvas, 60, 0, 200, 200, 0, 0, 64, 64);
    const link = document.getElementById('icon');
    if (link) link.href = icon.toDataURL('image/png');
}

// The song sample being heard (where the clock started, before the
// worklet's first report).
function HeardSample(run) {
    // Paused, or a seek under way: the heard time stands.
    const frozen = run.player ? run.player.Frozen() : null;
    if (frozen !== null) return frozen;
    // After a seek landed, until the output reports: where it landed.
    if (!run.report) return run.epochStart;
    const sample = run.heardClock.Sample(run.report, run.sentFrames);
    if (run.heardClock.source) stats.heardClock = run.heardClock.source;
    return sample;
}

// The song sample the output is taking now (paused, after a seek and
// before the first report as HeardSample).
function TakenSample(run) {
    const frozen = run.player ? run.player.Frozen() : null;
    if (frozen !== null) return frozen;
    if (!run.report) return run.epochStart;
    return run.heardClock.TakenSample(run.report, run.sentFrames);
}

// How far ahead of the heard sample a picture may be chosen: the picture
// is seen from the next display refresh on, so the nearest one to what is
// heard then goes up, never more than half a refresh (nor half a retrace)
// before its sound.
const RetraceSamples = SampleRate / 70.086;
function ChoiceLeadSamples(run) {
    return Math.min(run.refreshMs / 2000 * SampleRate, RetraceSamples / 2);
}

// Shows the frame nearest to what is being heard, the console lines that
// are due, and ends the show once its last sound has played.
function Present(run, clickTime, refreshAt) {
    if (run.abandoned) return;
    // The display's refresh interval, from the refreshes' own times.
    if (run.lastRefreshAt !== undefined) {
        const interval = refreshAt - run.lastRefreshAt;
        if (interval > 2 && interval < 50) run.refreshMs += (interval - run.refreshMs) / 16;
    }
    run.lastRefreshAt = refreshAt;
    const heard = HeardSample(run);
    stats.heardSeconds = heard / SampleRate;
    // Paused, the pictures a frame step makes are shown as they come.
    const stepping = run.player && run.player.paused && !run.player.seeking;
    const chosenUpTo = stepping ? Infinity : heard + ChoiceLeadSamples(run);
    let latest = null;
    while (run.frames.length > 0 && run.frames[0].sample <= chosenUpTo) {
        if (latest) {
            run.spareImages.push(latest.image);
            ++stats.framesSkipped;
        }
        latest = run.frames.shift();
    }
    const now = performance.now();
    if (run.lastNewPictureAt !== null && !document.hidden) ++stats.refreshes;
    if (latest) {
        context2d.putImageData(latest.image, 0, 0);
        SetIconOnce();
        run.spareImages.push(latest.image);
        if (stats.clickToFirstFrameMs === null) stats.clickToFirstFrameMs = now - clickTime;
        if (run.lastNewPictureAt !== null && !document.hidden) {
            stats.longestGapMs = Math.max(stats.longestGapMs, now - run.lastNewPictureAt);
        }
        run.lastNewPictureAt = now;
        if (stepping) run.player.Stepped(latest.sample);
        // How long after its sound began to be heard the new picture is on
        // the canvas (it is seen from the next display refresh on; before
        // its sound, by at most the choice's lead, is negative).
        const lag = (heard - latest.sample) * 1000 / SampleRate;
        const l = stats.lagMs;
        if (!stepping) {
            l.mean = (l.mean * l.count + lag) / (l.count + 1);
            l.count += 1;
            l.max = l.count === 1 ? lag : Math.max(l.max, lag);
            l.min = l.count === 1 ? lag : Math.min(l.min, lag);
        }
    }
    if (run.player) run.player.Refreshed(heard);
    while (run.lines.length > 0 && run.lines[0].sample <= heard) ShowConsole(run.lines.shift().text);
    if (run.ended && run.report && run.report.playedNow >= run.sentFrames) {
        // All of the sound has gone out; it is heard once the output's
        // latency has passed.
        const latency = OutputLatencySeconds(run.audio.context) * 1000;
        if (run.drainedAt === undefined) run.drainedAt = performance.now();
        if (performance.now() - run.drainedAt >= latency + 20) {
            run.Finish();
            return;
        }
    }
    requestAnimationFrame((at) => Present(run, clickTime, at));
}

let currentRun = null;
// The viewer's page hears when a show is over (SetUpShowPage).
let showFinished = null;

// Starts a run in a fresh instance of the compiled program; `song` replaces
// the site's song.
// `startAt` is a song time to start at (?t=), `parking` the scene-start
// states for the player's seeks (park.js).
async function StartRun(mode, seed, song, sound, startAt = '', parking = null) {
    if (currentRun) currentRun.Abandon();
    const run = new Run(mode, sound);
    currentRun = run;
    if (mode === 'show') run.player = new Player(run, parking);
    if (sound) {
        sound.node.port.onmessage = (event) => {
            if (run.abandoned) return;
            // A report from before the last seek landed is of no use.
            if (run.player && event.data.flushes !== run.player.flushes) return;
            run.report = event.data;
            stats.underruns = event.data.underruns;
        };
    }
    const program = await LoadProgram();
    if (run.abandoned) return run;
    const module = await createQelth({
        instantiateWasm: (imports, receive) => {
            WebAssembly.instantiate(program, imports).then((instance) => receive(instance, program));
            return {};
        },
        page: run,
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
    });
    if (run.abandoned) return run;
    run.module = module;
    if (song) module.FS.writeFile('exel.s3m', song);
    const codes = { show: 0, fast: 1, shot: 2, hashes: 3 };
    module.ccall('qelth_run', null, ['number', 'number', 'number', 'string', 'string'],
        [codes[mode], seed.seeded ? 1 : 0, seed.seed, ShotArgument(params.get('shot')), ShotArgument(startAt)],
        { async: true })
        .finally(() => { run.module = null; });
    return run;
}

// Resolves with true once the context plays (its worklet reports: the
// heard clock hears when), with false when `cancel` is called first. A context without a device stays
// suspended, or runs and renders nothing: after a while `slow` hears that
// nothing plays yet (a slow device may still start).
const NoSoundMilliseconds = 4000;
function SoundFlows(node, clock, slow) {
    let cancel = null;
    const flows = new Promise((resolve) => {
        const timer = setTimeout(() => slow(cancel), NoSoundMilliseconds);
        const Settle = (playing) => {
            clearTimeout(timer);
            node.port.onmessage = null;
            resolve(playing);
        };
        cancel = () => Settle(false);
        node.port.onmessage = (event) => {
            clock.Started(event.data);
            Settle(true);
        };
    });
    return flows;
}

// The real-time show on `context` (made in the click, as browsers start
// sound only after a gesture). Resolves with the run, or with null when the
// start was given up while no sound played (`slow` hears when that is long
// and gets the function that gives up).
async function StartShow(seed, song, clickTime, context, slow, startAt, parking) {
    await context.audioWorklet.addModule('sound_worklet.js');
    const node = new AudioWorkletNode(context, 'qelth-sound', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    });
    node.connect(context.destination);
    // A resume that never settles is a missing device too.
    if (context.state !== 'running') context.resume().catch(() => {});
    const clock = new HeardClock(context, SampleRate);
    if (!(await SoundFlows(node, clock, slow))) {
        node.disconnect();
        if (context.state !== 'closed') context.close().catch(() => {});
        return null;
    }
    overlay.hidden = true;
    consoleBox.textContent = '';
    consoleBox.hidden = true;
    document.title = 'qelth';
    document.body.classList.remove('ended');
    document.body.classList.add('playing');
    const run = await StartRun('show', seed, song, { context, node, clock }, startAt, parking);
    requestAnimationFrame((at) => Present(run, clickTime, at));
    return run;
}

function Fail(text) {
    ShowConsole(text);
    document.title = 'qelth: ' + text;
}

async function Main() {
    // Opened from a file (index.html double-clicked): the browser lets
    // the page load neither its program nor its song. index.html says so
    // before this script runs, where this script is not run at all.
    if (location.protocol === 'file:') return;
    const seed = ParseSeed(params.get('seed'));
    if (!seed) {
        Fail('?seed= needs a whole number from 0 to 4294967295');
        overlayText.textContent = 'This address has a ?seed= that is no seed: see below.';
        return;
    }
    if (params.has('shot')) {
        document.body.classList.add('check', 'shot');
        LoadProgram();
        await StartRun('shot', seed, await LoadSong(), null);
        return;
    }
    if (params.get('fast') === '1') {
        document.body.classList.add('check');
        LoadProgram();
        await StartRun(params.get('hashes') === '1' ? 'hashes' : 'fast', seed, await LoadSong(), null,
            params.get('t') || '');
        return;
    }
    // The show's own seed, drawn here when the address gives none, so that
    // the parking worker, the show and a link share it.
    if (!seed.seeded) {
        seed.seeded = true;
        seed.seed = crypto.getRandomValues(new Uint32Array(1))[0];
    }
    SetUpShowPage(seed);
}

// The start screen's line while the program and the song load.
function LoadingText(parts) {
    let loaded = 0;
    let total = 0;
    for (const part of Object.values(parts)) {
        loaded += part.loaded;
        total += part.total || part.loaded;
    }
    const kB = (bytes) => Math.round(bytes / 1024);
    return total > 0 ? `Loading the show: ${kB(loaded)} of ${kB(total)} kB (${Math.floor(loaded * 100 / total)} %)`
        : 'Loading the show…';
}

// The normal page: the program and the song load while the start screen
// shows; click to start, fullscreen, keys, pause when hidden, and a dropped
// song.
function SetUpShowPage(seed) {
    let song = null;  // a dropped file's bytes, or the site's song
    let songName = 'exel.s3m';
    let starting = false;
    let loaded = false;
    let clickedWhileLoading = false;
    const stage = document.getElementById('stage');
    const parts = { program: { loaded: 0, total: 0 }, song: { loaded: 0, total: 0 } };
    const Progress = (name) => (bytes, total) => {
        parts[name] = { loaded: bytes, total };
        if (!loaded) overlayText.textContent = LoadingText(parts) + (clickedWhileLoading ? '; the show starts once it is loaded' : '');
    };
    overlayText.textContent = LoadingText(parts);
    // ?t=AT: the first show starts there.
    let startAt = params.get('t') || '';
    // The scene starts for the song that plays, found by the parking worker
    // as soon as the program and the song are in; its poster picture stands
    // on the start screen until a show starts.
    let parking = null;
    const posterLength = document.getElementById('show-length');
    function Park(program, bytes) {
        if (parking) parking.Stop();
        parking = new Parking(program, bytes, seed);
        const mine = parking;
        posterLength.textContent = '';
        window.qelthParking = mine;
        player.SetParking(mine);
        mine.Listen(() => {
            if (mine !== parking) return;
            if (mine.poster && !mine.posterShown && !currentRun) {
                mine.posterShown = true;
                context2d.putImageData(new ImageData(new Uint8ClampedArray(mine.poster.rgba.buffer), Width, Height), 0, 0);
            }
            if (mine.end) posterLength.textContent = `${Clock(mine.end.sample)} · ${mine.scenes.length} scenes`;
        });
    }
    const loading = Promise.all([LoadProgram(Progress('program')), LoadSong(Progress('song'))]);
    loading.then(([program, siteSong]) => {
        loaded = true;
        if (!starting) overlayText.textContent = 'Click to start';
        Park(program, song || siteSong);
    }, (error) => {
        overlayText.textContent = `The show cannot be loaded (${error.message || error}): reload the page to try again`;
    });

    // A click while a start waits for its sound gives that start up and
    // tries again with a new sound context.
    let attempt = 0;
    let giveUpWaiting = null;
    async function Begin(event, again = false) {
        if (giveUpWaiting) {
            giveUpWaiting();
            giveUpWaiting = null;
        } else if (starting) {
            return;
        }
        starting = true;
        // A button pressed by a key clicks with no mouse click counted.
        const startedByKey = event ? event.detail === 0 : false;
        const mine = ++attempt;
        const clickTime = performance.now();
        let context = null;
        try {
            context = new AudioContext({ sampleRate: SampleRate, latencyHint: 'interactive' });
        } catch (error) {
            ShowNoSound(String(error.message || error));
            starting = false;
            return;
        }
        try {
            if (!loaded) {
                clickedWhileLoading = true;
                overlayText.textContent = LoadingText(parts) + '; the show starts once it is loaded';
                await loading;
            }
            overlay.hidden = true;
            const siteSong = await LoadSong();
            const run = await StartShow(seed, song || siteSong, clickTime, context, (giveUp) => {
                if (mine !== attempt) return;
                giveUpWaiting = giveUp;
                ShowNoSound(`the sound output is ${context.state}`);
                // A sound output that failed to open (a sound server slow to
                // answer a busy browser) is opened anew once, without a click:
                // the page has had its gesture.
                if (!again) setTimeout(() => { if (mine === attempt && giveUpWaiting) Begin(null, true); }, 0);
            }, startAt, parking);
            if (run) {
                startAt = '';
                player.Bind(run);
                document.getElementById('bar').hidden = false;
                // Started from the keyboard, the focus the start screen's
                // button had (it is gone now) goes to the bar's pause button.
                if (startedByKey) document.getElementById('pause').focus({ focusVisible: true });
            }
        } catch (error) {
            if (context.state !== 'closed') context.close().catch(() => {});
            Fail(String(error.message || error));
        }
        if (mine !== attempt) return;  // a later click took over
        giveUpWaiting = null;
        starting = false;
    }
    // The show follows its sound: without an output there is no show, and
    // the page says so rather than staying black.
    function ShowNoSound(detail) {
        overlay.hidden = false;
        overlayText.textContent = `No sound: the browser gives this page no sound output (${detail}). ` +
            'The show plays to its sound and starts as soon as there is some. Check that a sound ' +
            'device is there and that this site may play sound, then click to try again.';
        document.title = 'qelth: no sound output';
    }
    overlay.addEventListener('click', Begin);
    // A song that could not be played is not tried again: the click plays
    // the show to its own song, or another dropped file replaces it.
    showFinished = (run) => {
        document.getElementById('bar').hidden = true;
        if (run.ended.status === 0 || song === null) return;
        overlayText.textContent = `${songName} cannot be played (see below). Drop another S3M file, ` +
            'or click to watch the show to its own song';
        song = null;
        songName = 'exel.s3m';
        LoadSong().then((bytes) => LoadProgram().then((program) => Park(program, bytes)));
    };

    function ToggleFullscreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen();
            return;
        }
        stage.requestFullscreen().then(() => {
            // Where the browser allows it, ESC goes to the show, not to
            // leaving fullscreen (then double-click or F11 leaves).
            if (navigator.keyboard && navigator.keyboard.lock) {
                navigator.keyboard.lock(['Escape']).catch(() => {});
            }
        }).catch(() => {});
    }
    document.getElementById('screen-box').addEventListener('dblclick', ToggleFullscreen);
    document.addEventListener('fullscreenchange', () => {
        if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) {
            navigator.keyboard.unlock();
        }
    });

    // The bar, the keys, the key list and the links (player_page.js).
    const player = SetUpPlayer({
        stage, seed, canvas, CurrentRun: () => currentRun, HeardSample, ToggleFullscreen,
        SongDropped: () => song !== null,
    });

    // A hidden tab pauses the show: the sound stops, the heard clock with
    // it, and the machine waits until it goes on.
    document.addEventListener('visibilitychange', () => {
        const run = currentRun;
        if (!run || !run.audio || run.audio.closed) return;
        // The time away is no gap between pictures.
        run.lastNewPictureAt = null;
        if (document.hidden) run.audio.context.suspend().catch(() => {});
        else run.audio.context.resume().catch(() => {});
    });

    // A dropped S3M file: the show starts over with it as the song, and the
    // console lines of a song that cannot be played appear on the page.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', async (event) => {
        event.preventDefault();
        const file = event.dataTransfer && event.dataTransfer.files[0];
        if (!file) return;
        song = new Uint8Array(await file.arrayBuffer());
        songName = file.name;
        startAt = '';
        LoadProgram().then((program) => Park(program, song));
        if (currentRun) {
            currentRun.Abandon();
            currentRun = null;
        }
        consoleBox.textContent = '';
        consoleBox.hidden = true;
        document.title = 'qelth';
        document.body.classList.remove('playing', 'ended');
        document.getElementById('bar').hidden = true;
        overlay.hidden = false;
        overlayText.textContent = `Click to play ${songName}`;
    });
}

Main().catch((error) => Fail(String(error.message || error)));
