// The web page in a browser engine against the native program:
//  - ?shot=AT&seed=1 at a moment of every scene gives the native --shot
//    picture pixel for pixel, on a 1:1 canvas at the page's top-left corner;
//  - a shot after the show's end fails with the native message;
//  - ?fast=1&seed=N ends with the credits on the page as the console prints
//    them, and its per-retrace fingerprints (hashes=1) are the native ones
//    over the whole show;
//  - the viewer's page starts on a click and plays in real time, pauses when
//    hidden and goes on when shown, ends on ESC with the credits, and a
//    dropped song that cannot be played shows the console's lines.
// Chromium runs every check; Firefox too, with a sound server of the test's
// own; WebKit the shots, the fingerprints and the real-time play.
//   node page_test.mjs --engine chromium|firefox|webkit --site DIR --native QELTH --song FILE
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, copyFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Serve } from '../../web/serve.mjs';
import { Browser, Chromium, DecodePng, WaitFor, WaitForTitle } from './chromium.mjs';
import { FirefoxBrowser, Firefox } from './firefox.mjs';
import { WebKitBrowser, WebKitDriver, MiniBrowser } from './webkit.mjs';
import { SoundServer, PulseAudio } from './sound_server.mjs';

const args = { engine: 'chromium' };
for (let i = 2; i < process.argv.length; i += 2) {
    const name = process.argv[i].slice(2);
    args[name] = name === 'engine' ? process.argv[i + 1] : resolve(process.argv[i + 1]);
}

// A moment inside each scene, in show order.
const SceneShots = [
    ['title', '2:0'], ['wireframe', '7:0'], ['wavescope', '10:30'], ['greetings', '13:20'],
    ['tunnel', '16:40'], ['starfield', '19:0'], ['lightray', '25:0'], ['balls', '30:0'],
    ['fire', '33:0'], ['end', '35:10'],
];
// What each engine runs: ?fast=1 as the interface has it and with the
// fingerprints for a few seeds ([seed, with fingerprints]), and which parts
// of the viewer's page.
const Engines = {
    chromium: {
        Launch: () => Browser.Launch(), binaries: [['Chromium', Chromium]], sound: false,
        fastRuns: [[1, false], [1, true], [2, true], [3, true]], pause: true, viewer: 'all', noSound: false,
    },
    firefox: {
        Launch: (env) => FirefoxBrowser.Launch(env), binaries: [['Firefox', Firefox], ['PulseAudio', PulseAudio]],
        sound: true, fastRuns: [[1, false], [2, true], [3, true]], pause: true, viewer: 'all', noSound: true,
        // On a machine of two cores a Firefox page playing in real time was
        // seen to stop answering after the click (the content process idle,
        // the protocol's calls never returning) until the test's time ran
        // out; until that is understood its real-time play (the click to
        // start, the hidden tab, the slow link) runs with
        // QELTH_FIREFOX_REAL_TIME=1, and bench/web_live.mjs measures it.
        realTime: process.env.QELTH_FIREFOX_REAL_TIME === '1',
    },
    webkit: {
        Launch: (env) => WebKitBrowser.Launch(env),
        binaries: [['WebKitWebDriver', WebKitDriver], ['MiniBrowser', MiniBrowser], ['PulseAudio', PulseAudio]],
        sound: true, fastRuns: [[1, true], [2, true]], pause: false, viewer: 'play', noSound: false,
    },
};
const engine = Engines[args.engine];

let passed = 0;
let failed = 0;
function Check(name, ok, detail = '') {
    if (ok) {
        ++passed;
        console.log(`ok - ${name}`);
    } else {
        ++failed;
        console.log(`FAILED - ${name}${detail ? ': ' + detail : ''}`);
    }
}

// A click on the start screen, in the middle of the stage.
function Click(page) {
    return page.Click(400, 200);
}

// Drops a file with `bytes` on the page, as a viewer drags one onto it.
function DropExpression(bytes, name) {
    return `(() => { const data = new DataTransfer();
        data.items.add(new File([new Uint8Array(${JSON.stringify(Array.from(bytes))})], ${JSON.stringify(name)}));
        window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
        return true; })()`;
}

// A page that becomes hidden pauses: the sound is suspended and the heard
// clock, and with it the show, stands still while the page's script runs.
async function PauseCheck(browser, url) {
    const page = await browser.Open(`${url}index.html?seed=1`);
    try {
        await WaitFor(page, `document.getElementById('start-text').textContent === 'Click to start'`, 30);
        await Click(page);
        const playing = await WaitFor(page, `window.qelthStats.heardSeconds > 1`, 30);
        await page.Hide();
        const before = await page.Evaluate('[document.visibilityState, window.qelthStats.heardSeconds]');
        await new Promise((r) => setTimeout(r, 2000));
        const after = await page.Evaluate('[document.visibilityState, window.qelthStats.heardSeconds, performance.now()]');
        Check('a hidden page pauses the show', playing && before[0] === 'hidden' && after[0] === 'hidden' &&
            Math.abs(after[1] - before[1]) < 0.05,
            `${playing ? '' : 'it never played; '}${JSON.stringify(before)} then ${JSON.stringify(after)}`);
        // Shown again, the show goes on (where the engine can show it again).
        if (!page.Show) return;
        await page.Show();
        const resumed = await WaitFor(page, `window.qelthStats.heardSeconds > ${after[1] + 0.5}`, 30);
        Check('shown again, the paused show goes on', resumed,
            JSON.stringify(await page.Evaluate('[document.visibilityState, window.qelthStats.heardSeconds]')));
    } finally {
        await page.Close();
    }
}

// Errors nobody caught, from the moment this is evaluated on.
const WatchErrors = `(() => { window.qelthUncaught = [];
    window.addEventListener('error', (event) => window.qelthUncaught.push(String(event.message)));
    window.addEventListener('unhandledrejection', (event) => window.qelthUncaught.push(String(event.reason)));
    return true; })()`;

// ?shot= with trailing text is refused as --shot refuses it, with its
// message; a NUL (which would end the text for the program) included, shown
// as \0.
async function ShotTextChecks(browser, url, native) {
    for (const [param, asNative] of [['1:0junk', '1:0junk'], ['1:0%00junk', '1:0\\0junk'], ['%00', '\\0']]) {
        let message = '';
        try {
            native(['--seed', '1', '--shot', asNative, 'x.png']);
        } catch (error) {
            message = String(error.stderr).split('\n')[0].replace(/^qelth: /, '');
        }
        const page = await browser.Open(`${url}index.html?shot=${param}&seed=1`);
        try {
            const title = await WaitForTitle(page, ['qelth: shot ready', 'qelth: shot failed'], 60);
            Check(`?shot=${param} is refused with --shot's message`,
                message.includes('is not a song time') && title === `qelth: shot failed: ${message}`,
                `page '${title}', native '${message}'`);
        } finally {
            await page.Close();
        }
    }
}

// Opened as a file the page cannot load its program: it says why and what
// to do instead of loading forever.
async function FileUrlCheck(browser) {
    const page = await browser.Open(pathToFileURL(join(args.site, 'index.html')).href);
    try {
        const said = await WaitFor(page, `document.title === 'qelth: cannot run from a file' &&
            document.getElementById('start-text').textContent.includes('web server')`, 20);
        const text = await page.Evaluate(`document.getElementById('start-text').textContent`);
        Check('opened as file:// the page says why it cannot run and what to do', said, text);
    } finally {
        await page.Close();
    }
}

// The program and the song load while the start screen shows, with a
// progress line; a click while they load starts the show once they are in.
async function LoadingCheck(browser) {
    const requests = [];
    // About 4 s for the site's 2.8 MB.
    const { server, url } = await Serve(args.site, 0, { bytesPerSecond: 700000, log: (entry) => requests.push(entry) });
    const page = await browser.Open(`${url}index.html?seed=1`);
    try {
        const progress = await WaitFor(page,
            `/^Loading the show: [0-9]+ of [0-9]+ kB \\([0-9]+ %\\)/.test(document.getElementById('start-text').textContent)`, 20);
        const line = await page.Evaluate(`document.getElementById('start-text').textContent`);
        await Click(page);
        const waits = await WaitFor(page,
            `document.getElementById('start-text').textContent.endsWith('the show starts once it is loaded')`, 5);
        const playing = await WaitFor(page, `window.qelthStats.heardSeconds > 1`, 60);
        const early = requests.filter((entry) => entry.path === '/qelth.wasm' || entry.path === '/exel.s3m');
        const state = playing ? '' : await page.Evaluate(`JSON.stringify([document.title,
            document.getElementById('start-text').textContent, window.qelthStats])`);
        Check('the program and the song load before the click, with a progress line; a click meanwhile starts the show once they are in',
            progress && waits && playing && early.length === 2,
            `line '${line}', waits ${waits}, playing ${playing} ${state}, requests ${JSON.stringify(requests)}`);
    } finally {
        await page.Close();
        server.close();
    }
}

// No sound output (a sound server that is not there): the page says so.
async function NoSoundCheck(url) {
    const browser = await engine.Launch({ PULSE_SERVER: 'unix:/nonexistent/qelth-no-sound' });
    try {
        const page = await browser.Open(`${url}index.html?seed=1`);
        await WaitFor(page, `document.getElementById('start-text').textContent === 'Click to start'`, 30);
        await Click(page);
        const said = await WaitFor(page, `document.title === 'qelth: no sound output' &&
            document.getElementById('start-text').textContent.startsWith('No sound') &&
            !document.getElementById('start').hidden`, 30);
        const text = await page.Evaluate(`[document.title, document.getElementById('start-text').textContent]`);
        Check('without a sound output the page says so after the click', said, JSON.stringify(text));
        await page.Close();
    } finally {
        await browser.Close();
    }
}

async function RealTimeChecks(browser, url, work, native, requests) {
    if (engine.pause) await PauseCheck(browser, url);
    const page = await browser.Open(`${url}index.html?seed=1`);
    try {
        Check('the page asks for a click to start',
            await WaitFor(page, `document.getElementById('start-text').textContent === 'Click to start'`, 30));
        await page.Evaluate(WatchErrors);
        await Click(page);
        const playing = await WaitFor(page, `window.qelthStats.heardSeconds > 2`, 30);
        const stats = JSON.parse(await page.Evaluate('JSON.stringify(window.qelthStats)'));
        Check('after the click the show plays: sound is heard and frames follow it',
            playing && stats.clickToFirstFrameMs !== null && stats.lagMs.count > 10,
            JSON.stringify(stats));
        const notFound = requests.filter((entry) => entry.status !== 200);
        Check('the page loads without a request that fails (the icon included)', notFound.length === 0,
            JSON.stringify(notFound));

        // The heard clock moves at every display refresh: each refresh has a
        // new picture (the show makes 70 a second). A machine too busy to
        // keep up shows in the underruns; then this says nothing.
        const before = JSON.parse(await page.Evaluate('JSON.stringify(window.qelthStats)'));
        await new Promise((r) => setTimeout(r, 3000));
        const after = JSON.parse(await page.Evaluate('JSON.stringify(window.qelthStats)'));
        const pictures = after.lagMs.count - before.lagMs.count;
        const refreshes = after.refreshes - before.refreshes;
        if (after.underruns === before.underruns) {
            Check('a new picture at (nearly) every display refresh', refreshes > 0 && pictures >= 0.9 * refreshes,
                `${pictures} new pictures at ${refreshes} refreshes (heard clock: ${after.heardClock})`);
        } else {
            console.log(`note: the machine fell behind (${after.underruns - before.underruns} underruns): ` +
                `the pictures per refresh (${pictures} at ${refreshes}) were not checked`);
        }

        // ESC held down reaches the show as its make code: the running scene
        // ends, then the show, with the credits as the console prints them.
        if (engine.viewer !== 'all') return;
        await page.Key('Escape', true);
        const ended = await WaitForTitle(page, ['qelth: show ended', 'qelth: show failed'], 90);
        const credits = await page.Evaluate(`document.getElementById('console').textContent`);
        const consoleLines = native(['--headless', '--seed', '1']);
        Check('ESC held ends the show after the running scene, with the credits',
            ended === 'qelth: show ended' && credits === consoleLines,
            `title '${ended}', page ${JSON.stringify(credits)}`);
        await page.Key('Escape', false);

        // Songs that cannot be played, dropped on the page: its lines are the
        // console's for the same file.
        for (const [name, bytes] of [['empty.s3m', Buffer.alloc(100)], ['zeros.s3m', Buffer.alloc(4000)]]) {
            writeFileSync(join(work, 'exel.s3m'), bytes);
            let expected = '';
            try {
                expected = native(['--headless', '--seed', '1']);
            } catch (error) {
                expected = String(error.stdout);
            }
            await page.Evaluate(DropExpression(bytes, name));
            const asked = await WaitFor(page,
                `document.getElementById('start-text').textContent === 'Click to play ${name}' && !document.getElementById('start').hidden`, 10);
            await Click(page);
            const title = await WaitForTitle(page, ['qelth: show ended', 'qelth: show failed'], 30);
            const text = await page.Evaluate(`document.getElementById('console').textContent`);
            Check(`a dropped ${name} gives the console's lines on the page`,
                asked && title === 'qelth: show failed' && text === expected && expected.includes('Error'),
                `title '${title}', page ${JSON.stringify(text)}, console ${JSON.stringify(expected)}`);
        }
        const uncaught = await page.Evaluate('window.qelthUncaught');
        Check('the runs started, ended and dropped leave no uncaught error', uncaught.length === 0,
            JSON.stringify(uncaught));
    } finally {
        await page.Close();
    }
}

async function Main() {
    for (const [name, path] of [['the page', join(args.site || '', 'index.html')],
        ['the page\'s program', join(args.site || '', 'qelth.wasm')], ['qelth', args.native],
        ['the song', args.song], ...(engine ? engine.binaries : [])]) {
        if (!path || !existsSync(path)) {
            console.log(`FAILED - ${name} is missing (${path}): run 'make web' first (make test does)`);
            process.exit(1);
        }
    }
    if (!engine) {
        console.log(`FAILED - no such engine '${args.engine}' (chromium, firefox or webkit)`);
        process.exit(1);
    }
    const work = mkdtempSync(join(tmpdir(), 'qelth-page-test-'));
    copyFileSync(args.song, join(work, 'exel.s3m'));
    const native = (argv) => execFileSync(args.native, argv, { cwd: work, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

    const requests = [];
    const { server, url } = await Serve(args.site, 0, { log: (entry) => requests.push(entry) });
    let sound = null;
    let browser = null;
    try {
        sound = engine.sound ? await SoundServer.Start() : null;
        browser = await engine.Launch(sound ? sound.env : {});
        // Every scene's shot: native first, all in one run.
        const shotArgs = ['--seed', '1'];
        for (const [name, at] of SceneShots) shotArgs.push('--shot', at, `${name}.png`);
        native(shotArgs);
        for (const [name, at] of SceneShots) {
            const page = await browser.Open(`${url}index.html?shot=${at}&seed=1`);
            try {
                const title = await WaitForTitle(page, ['qelth: shot ready', 'qelth: shot failed'], 120);
                if (title !== 'qelth: shot ready') {
                    Check(`shot ${at} (${name})`, false, title);
                    continue;
                }
                const box = await page.Evaluate(`(() => { const r = document.getElementById('screen').getBoundingClientRect();
                    return [r.left, r.top, r.width, r.height, document.body.scrollWidth, document.body.scrollHeight]; })()`);
                Check(`shot ${at} (${name}): the canvas is 320 x 200 at the top-left corner`,
                    box[0] === 0 && box[1] === 0 && box[2] === 320 && box[3] === 200, JSON.stringify(box));
                const shown = await page.Pixels(320, 200);
                const expected = DecodePng(readFileSync(join(work, `${name}.png`)));
                let differing = 0;
                for (let i = 0; i < expected.rgb.length; i += 3) {
                    if (shown.rgb[i] !== expected.rgb[i] || shown.rgb[i + 1] !== expected.rgb[i + 1] ||
                        shown.rgb[i + 2] !== expected.rgb[i + 2]) ++differing;
                }
                Check(`shot ${at} (${name}) is the native --shot picture pixel for pixel`,
                    shown.width === 320 && shown.height === 200 && differing === 0,
                    `${shown.width}x${shown.height}, ${differing} of 64000 pixels differ`);
            } finally {
                await page.Close();
            }
        }

        // A shot the show never reaches: the native message.
        let nativeMessage = '';
        try {
            native(['--seed', '1', '--shot', '99:0', 'late.png']);
        } catch (error) {
            nativeMessage = String(error.stderr);
        }
        {
            const page = await browser.Open(`${url}index.html?shot=99:0&seed=1`);
            const title = await WaitForTitle(page, ['qelth: shot ready', 'qelth: shot failed'], 120);
            const expected = 'qelth: shot failed: the show ended before the song time of 99:0; it was not saved';
            Check('a shot after the end fails as natively', title === expected &&
                nativeMessage.includes('the show ended before the song time of 99:0; late.png was not saved'),
                `page '${title}', native '${nativeMessage.trim()}'`);
            await page.Close();
        }

        // The whole show, fast: credits and the fingerprints of every retrace.
        for (const [seed, withHashes] of engine.fastRuns) {
            const listFile = join(work, `hashes-${seed}.txt`);
            const consoleLines = native(['--headless', '--seed', String(seed), '--frame-hashes', listFile]);
            const nativeList = readFileSync(listFile, 'utf8').trimEnd().split('\n');
            const hashParam = withHashes ? '&hashes=1' : '';
            const page = await browser.Open(`${url}index.html?fast=1&seed=${seed}${hashParam}`);
            try {
                const title = await WaitForTitle(page, ['qelth: show ended', 'qelth: show failed'], 300);
                const text = await page.Evaluate(`document.getElementById('console').textContent`);
                Check(`?fast=1&seed=${seed} ends with the console's lines and the credits on the page`,
                    title === 'qelth: show ended' && text === consoleLines,
                    `title '${title}', page ${JSON.stringify(text)}, console ${JSON.stringify(consoleLines)}`);
                if (!hashParam) continue;
                const pageList = (await page.Evaluate('window.qelthFrameHashes || ""')).trimEnd().split('\n');
                let first = -1;
                for (let i = 0; i < Math.max(pageList.length, nativeList.length); ++i) {
                    if (pageList[i] !== nativeList[i]) { first = i; break; }
                }
                Check(`seed ${seed}: the page's ${pageList.length} retraces have the native fingerprints`,
                    first < 0 && pageList.length === nativeList.length,
                    first < 0 ? `${pageList.length} against ${nativeList.length} lines` :
                        `first difference at line ${first + 1}: page '${pageList[first]}', native '${nativeList[first]}'`);
            } finally {
                await page.Close();
            }
        }

        await ShotTextChecks(browser, url, native);
        await FileUrlCheck(browser);

        // The page as a viewer has it: click to start, the show in real time.
        requests.length = 0;
        if (engine.realTime !== false) {
            await RealTimeChecks(browser, url, work, native, requests);
            if (engine.viewer === 'all') await LoadingCheck(browser);
        }
        if (engine.noSound) await NoSoundCheck(url);
    } catch (error) {
        Check('the page test ran to its end', false, `${error.stack}\n${browser ? browser.stderr : ''}`);
    } finally {
        if (browser) await browser.Close().catch((error) => console.log(`note: closing the browser: ${error.message}`));
        if (sound) await sound.Stop();
        server.close();
        rmSync(work, { recursive: true, force: true });
    }
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed === 0 ? 0 : 1);
}

Main();
