// The viewer's page in real time in one browser engine, with the page's own
// figures: click to first picture, new pictures a second against display
// refreshes a second, the longest time between two new pictures, underruns,
// how late new pictures reach the canvas, and which clock the heard clock
// follows. Firefox and WebKit play into a PulseAudio null sink of the
// bench's own.
//   node bench/web_live.mjs build-web/site [--engine chromium|firefox|webkit]
//        [--seconds 60] [--kbit-per-s N] [--click-at load|ready] [--judge QELTH]
// --kbit-per-s serves the site as a link that slow would; --click-at load
// clicks as soon as the page is there (the click then waits for the loading),
// ready once the page asks for the click.
// --judge checks the page's heard clock from outside (Firefox and WebKit):
// the sound leaving the null sink (its monitor, read with timestamps) is
// matched against `QELTH --record-wav` of the same seed, which says which
// song sample left the mixer when; the page's heard clock, read at each
// display refresh with the wall clock, is compared with it. The page's own
// lag mean less the heard clock's error is the lag measured from outside.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Serve } from '../web/serve.mjs';
import { Browser } from '../tests/web/chromium.mjs';
import { FirefoxBrowser } from '../tests/web/firefox.mjs';
import { WebKitBrowser } from '../tests/web/webkit.mjs';
import { SoundServer } from '../tests/web/sound_server.mjs';

const options = { site: 'build-web/site', engine: 'chromium', seconds: 60, 'kbit-per-s': 0, 'click-at': 'ready', judge: null };
for (let i = 2; i < process.argv.length; ++i) {
    if (process.argv[i].startsWith('--')) options[process.argv[i].slice(2)] = process.argv[++i];
    else options.site = process.argv[i];
}
const Launchers = {
    chromium: () => Browser.Launch(),
    firefox: (env) => FirefoxBrowser.Launch(env),
    webkit: (env) => WebKitBrowser.Launch(env),
};
if (!Launchers[options.engine]) {
    console.error(`no such engine '${options.engine}'`);
    process.exit(2);
}

const requests = [];
const { server, url } = await Serve(options.site, 0,
    { bytesPerSecond: (Number(options['kbit-per-s']) * 1000) / 8, log: (entry) => requests.push(entry) });
// Chromium plays muted unless judged; then into the sink as the others.
const sound = options.engine === 'chromium' && !options.judge ? null : await SoundServer.Start();
if (sound && options.engine === 'chromium') Object.assign(process.env, sound.env);
const browser = options.engine === 'chromium' && sound ? new Browser([]) : await Launchers[options.engine](sound ? sound.env : {});
try {
    const opened = Date.now();
    const page = await browser.Open(`${url}index.html?seed=1`);
    const Wait = async (expression, seconds) => {
        const deadline = Date.now() + seconds * 1000;
        for (;;) {
            try {
                if (await page.Evaluate(expression)) return;
            } catch { /* not loaded yet */ }
            if (Date.now() > deadline) {
                const state = await page.Evaluate(`[document.title, document.getElementById('start-text').textContent,
                    document.getElementById('console').textContent, JSON.stringify(window.qelthStats)]`).catch(() => []);
                throw new Error(`still not ${expression}: ${JSON.stringify(state)}`);
            }
            await new Promise((r) => setTimeout(r, 50));
        }
    };
    if (options['click-at'] === 'ready') {
        await Wait(`document.getElementById('start-text').textContent === 'Click to start'`, 300);
    } else {
        await Wait(`document.getElementById('start-text') !== null && window.qelthStats !== undefined`, 300);
    }
    const capture = options.judge && sound ? StartCapture(sound) : null;
    const clickAt = Date.now();
    await page.Click(400, 200);
    await Wait('window.qelthStats.clickToFirstFrameMs !== null', 300);
    const first = JSON.parse(await page.Evaluate('JSON.stringify(window.qelthStats)'));
    // The figures of the next `seconds`, from the first picture on.
    await page.Evaluate('window.qelthStats.longestGapMs = 0');
    const start = JSON.parse(await page.Evaluate('JSON.stringify(window.qelthStats)'));
    if (capture) {
        await page.Evaluate(`(() => { window.qelthJudge = [];
            const Sample = () => { window.qelthJudge.push([Date.now(), window.qelthStats.heardSeconds]);
                requestAnimationFrame(Sample); };
            requestAnimationFrame(Sample); return true; })()`);
    }
    await new Promise((r) => setTimeout(r, Number(options.seconds) * 1000));
    const end = JSON.parse(await page.Evaluate('JSON.stringify(window.qelthStats)'));
    const heardSamples = capture ? await page.Evaluate('window.qelthJudge') : null;
    const seconds = Number(options.seconds);
    const pictures = end.lagMs.count - start.lagMs.count;
    const refreshes = end.refreshes - start.refreshes;
    console.log(`${options.engine}: opened to click ${clickAt - opened} ms, click to first picture ` +
        `${first.clickToFirstFrameMs.toFixed(0)} ms` +
        (Number(options['kbit-per-s']) > 0 ? ` (site served at ${options['kbit-per-s']} kbit/s)` : ''));
    console.log(`${options.engine}: over ${seconds} s: ${(pictures / seconds).toFixed(1)} new pictures/s at ` +
        `${(refreshes / seconds).toFixed(1)} refreshes/s, longest gap ${end.longestGapMs.toFixed(1)} ms, ` +
        `underruns ${end.underruns}, lag mean ${end.lagMs.mean.toFixed(1)} ms max ${end.lagMs.max.toFixed(1)} ms, ` +
        `heard clock: ${end.heardClock}, heard ${end.heardSeconds.toFixed(1)} s`);
    if (capture) {
        capture.process.kill();
        const error = JudgeHeardClock(capture, heardSamples, options.judge);
        const pageLag = (end.lagMs.mean * end.lagMs.count - start.lagMs.mean * start.lagMs.count) / pictures;
        console.log(`${options.engine}: outside: the sound matches the native recording at ${error.matched}; ` +
            `heard clock minus the sound leaving the sink: mean ${error.mean.toFixed(1)} ms, ` +
            `p5 ${error.p5.toFixed(1)} p95 ${error.p95.toFixed(1)} ms over ${error.count} refreshes; ` +
            `longest between refreshes ${error.longestRefresh} ms, heard clock longest still ${error.longestStill} ms; ` +
            `page's lag mean over the window ${pageLag.toFixed(1)} ms, so from outside ${(pageLag - error.mean).toFixed(1)} ms`);
    }
    const missing = requests.filter((entry) => entry.status !== 200);
    console.log(`${options.engine}: requests: ${requests.map((e) => `${e.path} ${e.status}`).join(', ')}` +
        (missing.length ? ` (${missing.length} not found)` : ''));
    await page.Close();
} finally {
    await browser.Close();
    if (sound) await sound.Stop();
    server.close();
}

// The null sink's monitor, read as it comes, each read with the wall clock.
function StartCapture(sound) {
    const process = spawn('parec', ['--device=qelth_test.monitor', '--format=s16le', '--rate=48000',
        '--channels=2', '--latency-msec=2', '--raw'], { env: { ...globalThis.process.env, ...sound.env },
        stdio: ['ignore', 'pipe', 'inherit'] });
    const capture = { process, pieces: [], reads: [], frames: 0 };
    process.stdout.on('data', (chunk) => {
        capture.pieces.push(chunk);
        capture.frames += chunk.length / 4;
        capture.reads.push([capture.frames, performance.timeOrigin + performance.now()]);
    });
    return capture;
}

function Percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

// The heard clock's error against the sound that left the sink.
function JudgeHeardClock(capture, heardSamples, native) {
    const work = mkdtempSync(join(tmpdir(), 'qelth-judge-'));
    let reference;
    try {
        execFileSync(resolve(native), ['--seed', '1', '--record-wav', join(work, 'ref.wav')],
            { stdio: 'ignore', cwd: dirname(resolve(native)) });
        reference = new Int16Array(new Uint8Array(readFileSync(join(work, 'ref.wav'))).slice(44).buffer);
    } finally {
        rmSync(work, { recursive: true, force: true });
    }
    const captured = Buffer.concat(capture.pieces);
    const sound = new Int16Array(captured.buffer, captured.byteOffset, Math.floor(captured.length / 2));
    const FirstLoud = (data) => {
        for (let i = 0; i < data.length; i += 2) if (Math.abs(data[i]) + Math.abs(data[i + 1]) > 64) return i / 2;
        return -1;
    };
    const songStart = FirstLoud(sound) - FirstLoud(reference);  // capture frame of song sample 0
    // The alignment, checked a few seconds in: the best shift nearby is 0.
    const matched = [];
    for (const second of [3, 10, 20]) {
        const at = 48000 * second;
        if (songStart + at + 4800 > sound.length / 2) continue;
        let best = { shift: 0, difference: Infinity };
        for (let shift = -200; shift <= 200; ++shift) {
            let difference = 0;
            for (let i = 0; i < 4800; i += 3) {
                difference += Math.abs(sound[2 * (songStart + at + shift + i)] - reference[2 * (at + i)]);
            }
            if (difference < best.difference) best = { shift, difference };
        }
        matched.push(`${second} s: shift ${best.shift}`);
    }
    // When each captured frame left the sink: the least delayed read says.
    let origin = Infinity;
    for (const [frames, at] of capture.reads) origin = Math.min(origin, at - (frames * 1000) / 48000);
    const errors = [];
    for (const [at, heardSeconds] of heardSamples) {
        const leftSink = ((at - origin) * 48000) / 1000 - songStart;
        if (heardSeconds <= 0 || leftSink <= 0) continue;
        errors.push(heardSeconds * 1000 - (leftSink * 1000) / 48000);
    }
    // The longest time between two refreshes, and the longest the heard
    // clock stood still, as the samples show them.
    let longestRefresh = 0;
    let longestStill = 0;
    for (let i = 1, movedAt = heardSamples[0][0]; i < heardSamples.length; ++i) {
        longestRefresh = Math.max(longestRefresh, heardSamples[i][0] - heardSamples[i - 1][0]);
        if (heardSamples[i][1] !== heardSamples[i - 1][1]) movedAt = heardSamples[i][0];
        longestStill = Math.max(longestStill, heardSamples[i][0] - movedAt);
    }
    errors.sort((a, b) => a - b);
    const mean = errors.reduce((sum, e) => sum + e, 0) / errors.length;
    return { longestRefresh, longestStill, matched: matched.join(', '), mean, p5: Percentile(errors, 0.05), p95: Percentile(errors, 0.95), count: errors.length };
}
