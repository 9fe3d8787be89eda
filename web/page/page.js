// The page: reads what its address asks for, loads the program, and for each
// run of the show gives the module a controller (Module.page) that takes its
// frames, sound and console lines and feeds it the heard clock and the keys.
//   index.html                 click to start, the show in real time with sound
//   index.html?seed=N          the same with a fixed seed
//   index.html?fast=1&seed=N   silently, as fast as it can, to the credits
//   index.html?shot=AT&seed=N  silently, as fast as it can, the frame at AT alone
import { ScanCodeBytes } from './scan_codes.js';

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
    lagMs: { count: 0, mean: 0, max: 0 },  // per new picture, see Present
    framesSkipped: 0,  // pictures replaced before a display refresh showed them
    heardSeconds: 0,
    status: null,
};
window.qelthStats = stats;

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

// The program and the song, fetched as bytes: WebAssembly.instantiate on
// the bytes works whatever type the server sends the .wasm file as.
let wasmBytes = null;
async function LoadProgram() {
    if (!wasmBytes) {
        const response = await fetch('qelth.wasm');
        if (!response.ok) throw new Error(`qelth.wasm: ${response.status} ${response.statusText}`);
        wasmBytes = await response.arrayBuffer();
    }
    return wasmBytes;
}
async function LoadSong() {
    const response = await fetch('exel.s3m');
    // No song: the program then says so as natively ("File does not exist").
    return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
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
            this.shotShown = true;
            document.title = 'qelth: shot ready';
            return;
        }
        this.frames.push({ sample, image });
    }
    sound(interleaved) {
        if (this.abandoned || !this.audio) return;
        const frames = interleaved.length / 2;
        const left = new Float32Array(frames);
        const right = new Float32Array(frames);
        for (let i = 0; i < frames; ++i) {
            left[i] = interleaved[2 * i] / 32768;
            right[i] = interleaved[2 * i + 1] / 32768;
        }
        this.sentFrames += frames;
        this.audio.node.port.postMessage({ left, right }, [left.buffer, right.buffer]);
    }
    consoleLine(sample, text) {
        if (this.abandoned) return;
        if (this.mode === 'show') this.lines.push({ sample, text });
        else ShowConsole(text);
    }
    frameHashes(text) {
        window.qelthFrameHashes = text;
    }
    heardSample() {
        return this.audio ? HeardSample(this) : 0;
    }
    nextScanCode() {
        return this.keys.length > 0 ? this.keys.shift() : -1;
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
        document.body.classList.add('ended');
        document.title = this.ended.status === 0 ? 'qelth: show ended' : 'qelth: show failed';
        if (this.audio) {
            // The viewer's page: the sound device goes, the show may start again.
            this.audio.context.close();
            overlay.hidden = false;
            overlayText.textContent = 'Click to watch again';
        }
    }
}

// The song sample being heard: where the worklet said it was at a frame of
// the audio context, moved on to the context time now at the speaker.
function HeardSample(run) {
    const report = run.report;
    if (!report) return 0;
    const context = run.audio.context;
    let heardTime = context.currentTime - (context.outputLatency || context.baseLatency || 0);
    if (context.getOutputTimestamp && context.state === 'running') {
        const stamp = context.getOutputTimestamp();
        if (stamp.contextTime > 0) {
            heardTime = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
        }
    }
    const heardFrame = heardTime * context.sampleRate;
    const sample = report.played + (heardFrame - report.frame) * SampleRate / context.sampleRate;
    return Math.max(0, Math.min(sample, report.playedNow));
}

// Shows the newest frame whose sound is being heard, the console lines that
// are due, and ends the show once its last sound has played.
function Present(run, clickTime) {
    if (run.abandoned) return;
    const heard = HeardSample(run);
    stats.heardSeconds = heard / SampleRate;
    let latest = null;
    while (run.frames.length > 0 && run.frames[0].sample <= heard) {
        if (latest) {
            run.spareImages.push(latest.image);
            ++stats.framesSkipped;
        }
        latest = run.frames.shift();
    }
    if (latest) {
        context2d.putImageData(latest.image, 0, 0);
        run.spareImages.push(latest.image);
        if (stats.clickToFirstFrameMs === null) stats.clickToFirstFrameMs = performance.now() - clickTime;
        // How long after its sound began to be heard the new picture is on
        // the canvas (it is seen from the next display refresh on).
        const lag = (heard - latest.sample) * 1000 / SampleRate;
        const l = stats.lagMs;
        l.mean = (l.mean * l.count + lag) / (l.count + 1);
        l.count += 1;
        l.max = Math.max(l.max, lag);
    }
    while (run.lines.length > 0 && run.lines[0].sample <= heard) ShowConsole(run.lines.shift().text);
    if (run.ended && run.report && run.report.playedNow >= run.sentFrames) {
        // All of the sound has gone out; it is heard once the output's
        // latency has passed.
        const context = run.audio.context;
        const latency = (context.outputLatency || context.baseLatency || 0) * 1000;
        if (run.drainedAt === undefined) run.drainedAt = performance.now();
        if (performance.now() - run.drainedAt >= latency + 20) {
            run.Finish();
            return;
        }
    }
    requestAnimationFrame(() => Present(run, clickTime));
}

let currentRun = null;

// Starts a run in a fresh module instance; `song` replaces the site's song.
async function StartRun(mode, seed, song, sound) {
    if (currentRun) currentRun.abandoned = true;
    const run = new Run(mode, sound);
    currentRun = run;
    if (sound) {
        sound.node.port.onmessage = (event) => {
            if (run.abandoned) return;
            run.report = event.data;
            stats.underruns = event.data.underruns;
        };
    }
    const module = await createQelth({
        wasmBinary: await LoadProgram(),
        page: run,
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
    });
    if (song) module.FS.writeFile('exel.s3m', song);
    const codes = { show: 0, fast: 1, shot: 2, hashes: 3 };
    module.ccall('qelth_run', null, ['number', 'number', 'number', 'string'],
        [codes[mode], seed.seeded ? 1 : 0, seed.seed, params.get('shot') || ''], { async: true });
    return run;
}

// The real-time show: the sound context is made in the click, as browsers
// start sound only after a gesture.
async function StartShow(seed, song, clickTime) {
    const context = new AudioContext({ sampleRate: SampleRate, latencyHint: 'interactive' });
    await context.audioWorklet.addModule('sound_worklet.js');
    const node = new AudioWorkletNode(context, 'qelth-sound', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    });
    node.connect(context.destination);
    if (context.state !== 'running') await context.resume();
    consoleBox.textContent = '';
    consoleBox.hidden = true;
    document.title = 'qelth';
    document.body.classList.remove('ended');
    document.body.classList.add('playing');
    const run = await StartRun('show', seed, song, { context, node });
    requestAnimationFrame(() => Present(run, clickTime));
    return run;
}

function Fail(text) {
    ShowConsole(text);
    document.title = 'qelth: ' + text;
}

async function Main() {
    const seed = ParseSeed(params.get('seed'));
    if (!seed) {
        Fail('?seed= needs a whole number from 0 to 4294967295');
        return;
    }
    if (params.has('shot')) {
        document.body.classList.add('check', 'shot');
        await StartRun('shot', seed, await LoadSong(), null);
        return;
    }
    if (params.get('fast') === '1') {
        document.body.classList.add('check');
        await StartRun(params.get('hashes') === '1' ? 'hashes' : 'fast', seed, await LoadSong(), null);
        return;
    }
    SetUpShowPage(seed);
}

// The normal page: click to start, fullscreen, keys, pause when hidden, and
// a dropped song.
function SetUpShowPage(seed) {
    let song = null;  // a dropped file's bytes, or the site's song
    let songName = 'exel.s3m';
    let starting = false;
    const songPromise = LoadSong();
    const stage = document.getElementById('stage');

    async function Begin() {
        if (starting) return;
        starting = true;
        const clickTime = performance.now();
        overlay.hidden = true;
        try {
            await StartShow(seed, song || await songPromise, clickTime);
        } catch (error) {
            Fail(String(error.message || error));
        }
        starting = false;
    }
    overlay.addEventListener('click', Begin);
    overlayText.textContent = 'Click to start';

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
    document.getElementById('fullscreen').addEventListener('click', ToggleFullscreen);
    stage.addEventListener('dblclick', ToggleFullscreen);
    document.addEventListener('fullscreenchange', () => {
        if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) {
            navigator.keyboard.unlock();
        }
    });

    // Keys as the window delivers them: a make code for each press (and each
    // repeat), a break code for each release; F11 and Alt+Enter are the
    // page's own (fullscreen) and reach the show not at all.
    const swallowed = new Set();
    function OnKey(event, down) {
        const run = currentRun;
        if (!run || run.mode !== 'show' || run.ended) return;
        if (down && (event.code === 'F11' || (event.code.endsWith('Enter') && event.altKey))) {
            swallowed.add(event.code);
            event.preventDefault();
            if (!event.repeat) ToggleFullscreen();
            return;
        }
        if (!down && swallowed.delete(event.code)) return;
        const bytes = ScanCodeBytes(event.code, down);
        if (bytes.length === 0) return;
        event.preventDefault();
        run.keys.push(...bytes);
    }
    window.addEventListener('keydown', (event) => OnKey(event, true));
    window.addEventListener('keyup', (event) => OnKey(event, false));

    // A hidden tab pauses the show: the sound stops, the heard clock with
    // it, and the machine waits until it goes on.
    document.addEventListener('visibilitychange', () => {
        const run = currentRun;
        if (!run || !run.audio) return;
        if (document.hidden) run.audio.context.suspend();
        else run.audio.context.resume();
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
        if (currentRun) {
            currentRun.abandoned = true;
            if (currentRun.audio) currentRun.audio.context.close();
            currentRun = null;
        }
        consoleBox.textContent = '';
        consoleBox.hidden = true;
        document.title = 'qelth';
        document.body.classList.remove('playing', 'ended');
        overlay.hidden = false;
        overlayText.textContent = `Click to play ${songName}`;
    });
}

Main().catch((error) => Fail(String(error.message || error)));
