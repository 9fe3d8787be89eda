// The page's figures as a user waits for them, per browser engine:
//  - ?fast=1: the whole show, from navigation to the credits, and its
//    multiple of real time (the show's music length over that time);
//  - the viewer's page: click to the first picture on the canvas;
//  - ?shot=AT: from navigation to the title 'qelth: shot ready'.
// Times are read in the page (performance.now(), from navigation start), the
// best and the median of RUNS runs. The engines are Chromium, Firefox ESR
// (puppeteer-core over WebDriver BiDi) and WebKitGTK (WebKitWebDriver under
// Xvfb), driven by the page tests' clients; Firefox and WebKit play into a
// PulseAudio null sink of their own. An engine whose programs are missing is
// skipped with a note.
//   node bench/web_show.mjs SITE_DIR [--engine chromium|firefox|webkit]
//                           [--runs N] [--shot AT] [--real-time SECONDS] [--seeks N]
// --real-time plays the show in real time for SECONDS (0: the whole show)
// and prints the page's own figures instead: click to first frame,
// underruns, how late new pictures reach the canvas. Headless Chromium plays
// into its own output stream when the machine has no sound device; the
// heard clock follows that stream.
// --seeks N seeks the playing show (Chromium) to N random moments, 2 s after
// the start and each 1 s after the last landed, and prints how long each
// took until it was ready to present (the first picture of the new moment
// reached the page): as the page measured it (from the command to the
// moment it landed) and as this script measured it from outside (from
// sending the command to hearing it landed, which adds the round trips).
import { existsSync } from 'node:fs';
import { Serve } from '../web/serve.mjs';
import { Browser, Chromium, WaitFor } from '../tests/web/chromium.mjs';
import { FirefoxBrowser, Firefox } from '../tests/web/firefox.mjs';
import { WebKitBrowser, WebKitDriver, MiniBrowser } from '../tests/web/webkit.mjs';
import { SoundServer, PulseAudio } from '../tests/web/sound_server.mjs';

const usage = 'usage: node bench/web_show.mjs SITE_DIR [--engine NAME] [--runs N] [--shot AT] [--real-time SECONDS] [--seeks N]';
const argv = process.argv.slice(2);
const options = { runs: 3, shot: '34:16', realTime: null, seeks: null, site: null, engine: null };
for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--runs') options.runs = Number(argv[++i]);
    else if (argv[i] === '--engine') options.engine = argv[++i];
    else if (argv[i] === '--shot') options.shot = argv[++i];
    else if (argv[i] === '--real-time') options.realTime = Number(argv[++i]);
    else if (argv[i] === '--seeks') options.seeks = Number(argv[++i]);
    else if (!options.site) options.site = argv[i];
    else options.site = null;
}
if (!options.site || !(options.runs >= 1) || (options.realTime !== null && !(options.realTime >= 0)) ||
    (options.seeks !== null && !(options.seeks >= 1))) {
    console.error(usage);
    process.exit(2);
}

// The show's music length is the last fingerprint line's sample.
const SampleRate = 48000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The engines as the page's tests launch them; pages have Evaluate, Click
// and Close.
const Engines = {
    chromium: {
        Launch: async () => new Browser(['--mute-audio', '--autoplay-policy=no-user-gesture-required']),
        binaries: [Chromium], sound: false,
    },
    firefox: { Launch: (env) => FirefoxBrowser.Launch(env), binaries: [Firefox, PulseAudio], sound: true },
    webkit: { Launch: (env) => WebKitBrowser.Launch(env), binaries: [WebKitDriver, MiniBrowser, PulseAudio], sound: true },
};
if (options.engine && !Engines[options.engine]) {
    console.error(`no such engine '${options.engine}' (chromium, firefox or webkit)`);
    process.exit(2);
}

// Waits in the page until its title starts with one of `prefixes` and gives
// [title, performance.now() then]; before the page has loaded the
// expression throws or runs in the blank page, which counts as not yet.
async function TitleTime(page, prefixes, seconds) {
    const expression = `location.href === 'about:blank' ? null : new Promise((resolve) => {
        const prefixes = ${JSON.stringify(prefixes)};
        const check = () => prefixes.some((p) => document.title.startsWith(p))
            ? resolve([document.title, performance.now()]) : setTimeout(check, 2);
        check(); })`;
    const deadline = Date.now() + seconds * 1000;
    while (Date.now() < deadline) {
        try {
            const result = await page.Evaluate(expression);
            if (result) return result;
        } catch {
            // the page is still loading
        }
        await sleep(20);
    }
    throw new Error(`no title ${prefixes.join(' or ')} after ${seconds} s`);
}

// As the tests' WaitFor, failing once `seconds` have passed.
async function WaitUntil(page, expression, seconds) {
    if (!(await WaitFor(page, expression, seconds))) throw new Error(`${expression} still false after ${seconds} s`);
}

async function FastShow(browser, url) {
    const page = await browser.Open(`${url}index.html?fast=1&seed=1&hashes=1`);
    try {
        const [title, ms] = await TitleTime(page, ['qelth: show ended', 'qelth: show failed'], 300);
        if (title !== 'qelth: show ended') throw new Error(`?fast=1: ${title}`);
        const last = (await page.Evaluate('window.qelthFrameHashes || ""')).trimEnd().split('\n').pop();
        const samples = Number(last.split(/\s+/)[1]);
        return { ms, musicSeconds: samples / SampleRate };
    } finally {
        await page.Close();
    }
}

async function Shot(browser, url, at) {
    const page = await browser.Open(`${url}index.html?shot=${at}&seed=1`);
    try {
        const [title, ms] = await TitleTime(page, ['qelth: shot ready', 'qelth: shot failed'], 120);
        if (title !== 'qelth: shot ready') throw new Error(`?shot=${at}: ${title}`);
        return ms;
    } finally {
        await page.Close();
    }
}

async function ClickToFirstPicture(browser, url) {
    const page = await browser.Open(`${url}index.html?seed=1`);
    try {
        await WaitUntil(page, `document.getElementById('start-text').textContent === 'Click to start'`, 30);
        await page.Click(400, 200);
        await WaitUntil(page, 'window.qelthStats.clickToFirstFrameMs !== null', 30);
        return await page.Evaluate('window.qelthStats.clickToFirstFrameMs');
    } finally {
        await page.Close();
    }
}

function Summary(values, unit, digits = 0) {
    const sorted = [...values].sort((a, b) => a - b);
    const median = sorted[Math.floor((sorted.length - 1) / 2)];
    return `best ${sorted[0].toFixed(digits)} ${unit}, median ${median.toFixed(digits)} ${unit} of ${values.length}`;
}

async function Figures(name, engine, url) {
    const missing = engine.binaries.filter((path) => !existsSync(path));
    if (missing.length > 0) {
        console.log(`${name}: skipped, ${missing.join(' and ')} missing (scripts/install-deps.sh)`);
        return;
    }
    const sound = engine.sound ? await SoundServer.Start() : null;
    let browser = null;
    try {
        browser = await engine.Launch(sound ? sound.env : {});
        // Each figure on its own: a page that never gets there says so.
        const figure = async (what, measure) => {
            try {
                await measure();
            } catch (error) {
                console.log(`${name}: ${what}: not measured (${error.message})`);
            }
        };
        await figure('?fast=1', async () => {
            const fast = [];
            for (let i = 0; i < options.runs; ++i) fast.push(await FastShow(browser, url));
            const times = fast.map((f) => f.ms);
            const music = fast[0].musicSeconds;
            const best = Math.min(...times);
            console.log(`${name}: ?fast=1 whole show (${music.toFixed(1)} s of music), navigation to the credits: ` +
                `${Summary(times.map((t) => t / 1000), 's', 2)}; ${(music * 1000 / best).toFixed(1)} x real time at best, ` +
                `${(music * 1000 / times.sort((a, b) => a - b)[Math.floor((times.length - 1) / 2)]).toFixed(1)} x at the median`);
        });
        await figure(`?shot=${options.shot}`, async () => {
            const shots = [];
            for (let i = 0; i < options.runs; ++i) shots.push(await Shot(browser, url, options.shot));
            console.log(`${name}: ?shot=${options.shot}, navigation to 'qelth: shot ready': ${Summary(shots, 'ms')}`);
        });
        await figure('click to the first picture', async () => {
            const clicks = [];
            for (let i = 0; i < options.runs; ++i) clicks.push(await ClickToFirstPicture(browser, url));
            console.log(`${name}: click to the first picture: ${Summary(clicks, 'ms', 1)}`);
        });
    } finally {
        if (browser) await browser.Close();
        if (sound) await sound.Stop();
    }
}

// The show in real time in Chromium, with the page's own figures.
async function RealTime(url, seconds) {
    const limit = seconds > 0 ? seconds : 330;
    const browser = new Browser(['--autoplay-policy=no-user-gesture-required']);
    try {
        const page = await browser.Open(`${url}index.html?seed=1`);
        await WaitUntil(page, `document.getElementById('start-text').textContent === 'Click to start'`, 30);
        await page.Click(400, 200);
        const start = Date.now();
        let stats = null;
        while ((Date.now() - start) / 1000 < limit) {
            await sleep(Math.min(5000, limit * 1000));
            stats = await page.Evaluate('JSON.stringify(window.qelthStats)');
            const title = await page.Evaluate('document.title');
            console.log(`${((Date.now() - start) / 1000).toFixed(0)} s: ${stats}`);
            if (title === 'qelth: show ended' || title === 'qelth: show failed') break;
        }
        const s = JSON.parse(stats);
        console.log(`click to first frame: ${s.clickToFirstFrameMs?.toFixed(1)} ms; underruns: ${s.underruns}; ` +
            `lag of the shown frame behind the heard sound: mean ${s.lagMs.mean.toFixed(1)} ms, ` +
            `max ${s.lagMs.max.toFixed(1)} ms over ${s.lagMs.count} new pictures (${s.framesSkipped} replaced before a display refresh); ` +
            `${s.heardSeconds.toFixed(1)} s heard in ${((Date.now() - start) / 1000).toFixed(1)} s`);
    } finally {
        await browser.Close();
    }
}

// Seeks of the playing show in Chromium to `count` moments drawn from a
// fixed sequence (the same moments every time), over the whole show but its
// last 5 s.
async function Seeks(url, count) {
    const browser = new Browser(['--mute-audio', '--autoplay-policy=no-user-gesture-required']);
    try {
        const page = await browser.Open(`${url}index.html?seed=1`);
        await WaitFor(page, `!!(window.qelthParking && window.qelthParking.end) &&
            document.getElementById('start-text').textContent === 'Click to start'`, 60);
        const total = await page.Evaluate('window.qelthParking.end.sample');
        await page.Click(400, 200);
        await WaitFor(page, 'window.qelthStats.heardSeconds > 0', 30);
        await sleep(2000);
        let state = 12345;
        const next = () => {
            state = (state * 1103515245 + 12345) % 2147483648;
            return state / 2147483648;
        };
        const rows = [];
        for (let i = 0; i < count; ++i) {
            // Not in the last seconds: the show would end before the next seek.
            const target = Math.floor(next() * (total - 5 * SampleRate));
            const before = performance.now();
            const landed = await page.Evaluate(`new Promise((resolve) => {
                const p = window.qelthPlayer();
                const n = p.landed.length;
                p.SeekTo(${target}, window.qelthStats.heardSeconds * 48000);
                const check = () => p.landed.length > n ? resolve(p.landed[n]) : setTimeout(check, 1);
                check(); })`);
            const outside = performance.now() - before;
            rows.push({ target, landed: landed.sample, page: landed.ms, outside });
            console.log(`seek to ${(target / SampleRate).toFixed(3)} s: landed at ${(landed.sample / SampleRate).toFixed(3)} s, ` +
                `ready in ${landed.ms.toFixed(1)} ms (page), ${outside.toFixed(1)} ms (outside)`);
            await sleep(1000);
        }
        const underruns = await page.Evaluate('window.qelthStats.underruns');
        const sorted = (key) => rows.map((row) => row[key]).sort((a, b) => a - b);
        const median = (values) => (values[(values.length - 1) >> 1] + values[values.length >> 1]) / 2;
        for (const [key, what] of [['page', 'as the page measured'], ['outside', 'from outside']]) {
            const values = sorted(key);
            console.log(`chromium: ${count} seeks, ready to present ${what}: median ${median(values).toFixed(1)} ms, ` +
                `max ${values[values.length - 1].toFixed(1)} ms, least ${values[0].toFixed(1)} ms`);
        }
        console.log(`chromium: underruns over the seeks: ${underruns}`);
    } finally {
        await browser.Close();
    }
}

const { server, url } = await Serve(options.site);
try {
    if (options.seeks !== null) {
        await Seeks(url, options.seeks);
    } else if (options.realTime !== null) {
        await RealTime(url, options.realTime);
    } else {
        for (const [name, engine] of Object.entries(Engines)) {
            if (!options.engine || options.engine === name) await Figures(name, engine, url);
        }
    }
} finally {
    server.close();
}
