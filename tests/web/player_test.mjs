// The page as a player, in headless Chromium, against the native program:
//  - ?fast=1&hashes=1&seed=N&t=AT gives the fingerprints of native
//    --start AT --frame-hashes at a table of moments (and its message after
//    the show's end);
//  - the bar: its scenes from the scene table, under the picture (over it in
//    fullscreen, hidden when idle); a click in the middle of each scene's
//    segment (paused, so the picture stays) shows the native --shot picture
//    of the moment the page reports; a touch drag scrubs;
//  - Space pauses (the canvas and the heard time stand still) and resumes
//    without an underrun; frame steps move to the next and back to the
//    previous picture that differs; the seek keys land where the window's
//    do; M and F1;
//  - the start screen's play button is a named button that Tab reaches and
//    Enter presses; the canvas has a name;
//  - a link made by pausing opens, after the click, on the native --shot
//    picture of its moment; with a dropped song the link has no moment.
// Firefox runs the starts at moments (its real-time play is measured by
// bench/web_live.mjs rather than tested, as in page_test.mjs).
//   node player_test.mjs [--engine chromium|firefox] --site DIR --native QELTH --song FILE
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Serve } from '../../web/serve.mjs';
import { Browser, Chromium, DecodePng, WaitForTitle } from './chromium.mjs';
import { FirefoxBrowser, Firefox } from './firefox.mjs';

const args = { engine: 'chromium' };
for (let i = 2; i < process.argv.length; i += 2) {
    const name = process.argv[i].slice(2);
    args[name] = name === 'engine' ? process.argv[i + 1] : resolve(process.argv[i + 1]);
}
const Engines = {
    chromium: { Launch: () => Browser.Launch(), binary: Chromium, all: true },
    firefox: { Launch: () => FirefoxBrowser.Launch(), binary: Firefox, all: false },
};
const engine = Engines[args.engine];

const SampleRate = 48000;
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
const Sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function WaitFor(page, expression, seconds) {
    const deadline = Date.now() + seconds * 1000;
    while (Date.now() < deadline) {
        try {
            if (await page.Evaluate(expression)) return true;
        } catch {
            // not loaded yet
        }
        await Sleep(50);
    }
    return false;
}

// The canvas's picture as RGB bytes.
const CanvasExpression = `(() => {
    const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return btoa(s); })()`;
async function Canvas(page) {
    return Buffer.from(await page.Evaluate(CanvasExpression), 'base64');
}

function Differing(rgb, expected) {
    let differing = 0;
    for (let i = 0; i < expected.length; i += 3) {
        if (rgb[i] !== expected[i] || rgb[i + 1] !== expected[i + 1] || rgb[i + 2] !== expected[i + 2]) ++differing;
    }
    return differing;
}

// A key press as the keyboard gives it.
const KeyCodes = {
    Space: [' ', 32, ' '], Tab: ['Tab', 9, ''], Enter: ['Enter', 13, '\r'], Comma: [',', 188, ','],
    Period: ['.', 190, '.'], ArrowLeft: ['ArrowLeft', 37, ''], ArrowRight: ['ArrowRight', 39, ''],
    PageUp: ['PageUp', 33, ''], PageDown: ['PageDown', 34, ''], Home: ['Home', 36, ''], KeyM: ['m', 77, 'm'],
    F1: ['F1', 112, ''],
};
async function Press(page, code) {
    const [key, keyCode, text] = KeyCodes[code];
    for (const type of ['keyDown', 'keyUp']) {
        await page.Send('Input.dispatchKeyEvent', {
            type, code, key, windowsVirtualKeyCode: keyCode, ...(type === 'keyDown' && text ? { text } : {}),
        });
    }
}

// The player's state on the page.
const PlayerState = `JSON.stringify((() => { const p = window.qelthPlayer();
    return p ? { paused: p.paused, seeking: !!p.seeking, landed: p.landed, pausedAt: p.PausedSample(),
        heard: window.qelthStats.heardSeconds, underruns: window.qelthStats.underruns } : null; })())`;
async function State(page) {
    return JSON.parse(await page.Evaluate(PlayerState));
}

// Opens the viewer's page, waits for the parking run to know the whole show,
// and starts the show with a click.
async function OpenAndStart(browser, url, query) {
    const page = await browser.Open(`${url}index.html?${query}`);
    const parked = await WaitFor(page, `!!(window.qelthParking && window.qelthParking.end) &&
        document.getElementById('start-text').textContent === 'Click to start'`, 60);
    if (!parked) throw new Error(`the page did not get ready: ${await page.Evaluate('document.title')}`);
    await page.Click(400, 200);
    if (!(await WaitFor(page, `window.qelthStats.heardSeconds > 0.5`, 30))) throw new Error('the show did not start');
    return page;
}

// Waits until the player has landed `count` seeks and stands still.
async function Landed(page, count, seconds = 10) {
    return WaitFor(page, `(() => { const p = window.qelthPlayer();
        return p && p.landed.length >= ${count} && !p.seeking; })()`, seconds);
}

// The music time of the first retrace at or after `sample` (retraces come
// 70.086 times a second; the first is retrace 1).
function FirstRetraceAtOrAfter(sample) {
    const at = (n) => Math.ceil(n * SampleRate * 1000 / 70086);
    let n = Math.max(1, Math.floor(sample * 70086 / (SampleRate * 1000)));
    while (at(n) < sample) ++n;
    return at(n);
}

// The song time a link writes for a sample (as web/page/links.js does).
function LinkSeconds(sample) {
    const micro = Math.floor(sample * 125 / 6);
    return `${Math.floor(micro / 1e6)}.${String(micro % 1e6).padStart(6, '0')}`;
}

async function StartChecks(browser, url, native, work) {
    // [seed, AT]: the show's start, inside the title by POS:ROW, a scene's
    // first row, mid-scene by seconds, inside the fire's still picture, and
    // the show's last second.
    const moments = [[1, '0'], [2, '2:30'], [1, '16:0'], [3, '100.5'], [2, '246.1'], [1, '275.5']];
    for (const [seed, at] of moments) {
        const list = join(work, `start-${seed}.txt`);
        const lines = native(['--headless', '--seed', String(seed), '--start', at, '--frame-hashes', list]);
        const expected = readFileSync(list, 'utf8').trimEnd().split('\n');
        const page = await browser.Open(`${url}index.html?fast=1&hashes=1&seed=${seed}&t=${at}`);
        try {
            const title = await WaitForTitle(page, ['qelth: show ended', 'qelth: show failed'], 120);
            const text = await page.Evaluate(`document.getElementById('console').textContent`);
            const got = (await page.Evaluate('window.qelthFrameHashes || ""')).trimEnd().split('\n');
            let first = -1;
            for (let i = 0; i < Math.max(got.length, expected.length); ++i) {
                if (got[i] !== expected[i]) { first = i; break; }
            }
            Check(`?t=${at}&seed=${seed}: the page's ${got.length} retraces are native --start's, with its lines`,
                title === 'qelth: show ended' && text === lines && first < 0 && expected.length > 10,
                first < 0 ? `title '${title}', ${got.length} against ${expected.length} lines` :
                    `first difference at line ${first + 1}: page '${got[first]}', native '${expected[first]}'`);
        } finally {
            await page.Close();
        }
    }
    let message = '';
    try {
        native(['--headless', '--seed', '1', '--start', '99:0']);
    } catch (error) {
        message = String(error.stderr).trim().replace(/^qelth: /, '');
    }
    const page = await browser.Open(`${url}index.html?fast=1&seed=1&t=99:0`);
    try {
        const title = await WaitForTitle(page, ['qelth: show ended', 'qelth: show failed'], 120);
        const text = await page.Evaluate(`document.getElementById('console').textContent`);
        Check('?t= after the show\'s end fails with the native message', title === 'qelth: show failed' &&
            message.startsWith('the show ended before the song time of 99:0') && text.trimEnd().endsWith(message),
            `title '${title}', page ${JSON.stringify(text)}, native '${message}'`);
    } finally {
        await page.Close();
    }
}

// Clicks the middle of every scene's segment on the bar while paused: each
// lands on the first retrace at or after the moment under the pointer, and
// the canvas shows the native --shot picture of that retrace.
async function BarChecks(browser, url, native, work) {
    const page = await OpenAndStart(browser, url, 'seed=2');
    try {
        const names = await page.Evaluate(`Array.from(document.querySelectorAll('#segments .segment')).map((s) => s.dataset.scene)`);
        const list = native(['--list-scenes']).trim().split('\n').map((line) => line.trim().split(/\s+/)[1]);
        Check('the bar has a segment for every scene, in show order, named from the scene table',
            JSON.stringify(names) === JSON.stringify(list), `${JSON.stringify(names)} against ${JSON.stringify(list)}`);

        // Outside fullscreen the bar is under the picture; in fullscreen it
        // lies over it and hides after 2 s without the pointer moving.
        const Boxes = `(() => { const c = document.getElementById('screen').getBoundingClientRect();
            const b = document.getElementById('bar').getBoundingClientRect();
            return [c.bottom, b.top, document.getElementById('bar').classList.contains('idle'), !!document.fullscreenElement]; })()`;
        const windowed = await page.Evaluate(Boxes);
        const button = await page.Evaluate(`(() => { const r = document.getElementById('fullscreen').getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
        await page.Click(button[0], button[1]);
        await WaitFor(page, '!!document.fullscreenElement', 5);
        const shown = await page.Evaluate(Boxes);
        await Sleep(2600);
        const idle = await page.Evaluate(Boxes);
        await page.Send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 200, y: 200 });
        const moved = await page.Evaluate(Boxes);
        Check('the bar is under the picture, over it in fullscreen, hidden there after 2 s and back when the pointer moves',
            windowed[0] <= windowed[1] && !windowed[3] && shown[3] && shown[1] < shown[0] && !shown[2] &&
            idle[2] && !moved[2], JSON.stringify([windowed, shown, idle, moved]));
        await page.Evaluate('document.exitFullscreen().then(() => true)');

        await page.Send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 10, y: 10 });
        await page.Evaluate(`document.getElementById('pause').click(), true`);
        Check('the pause button pauses', await Landed(page, 1));
        const landings = [];
        for (let i = 0; i < names.length; ++i) {
            const box = await page.Evaluate(`(() => { const r = document.querySelectorAll('#segments .segment')[${i}].getBoundingClientRect();
                return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
            // The moment under the pointer, as the tip shows it.
            await page.Send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: box[0], y: box[1] });
            const tip = await page.Evaluate(`document.getElementById('tip').textContent`);
            await page.Click(box[0], box[1]);
            const landed = await Landed(page, i + 2);
            const state = await State(page);
            const sample = state.landed[i + 1].sample;
            landings.push({ name: names[i], tip, landed, sample, paused: state.paused, picture: await Canvas(page) });
        }
        // A finger on the bar: a drag scrubs, and where it lifts is where the
        // show stands.
        await page.Send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
        const [left, top, width, height, total] = await page.Evaluate(`(() => { const r = document.getElementById('track').getBoundingClientRect();
            return [r.left, r.top, r.width, r.height, window.qelthParking.end.sample]; })()`);
        const y = top + height / 2;
        const xs = [0.2, 0.35, 0.5, 0.7].map((f) => Math.round(left + f * width));
        const before = (await State(page)).landed.length;
        await page.Send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: xs[0], y }] });
        for (const x of xs.slice(1)) {
            await Sleep(300);
            await page.Send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x, y }] });
        }
        await Sleep(300);
        await page.Send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        const lifted = Math.round(Math.min(1, Math.max(0, (xs[3] - left) / width)) * total);
        await WaitFor(page, `window.qelthPlayer().landed.length > ${before} && !window.qelthPlayer().seeking &&
            window.qelthPlayer().PausedSample() === ${FirstRetraceAtOrAfter(lifted)}`, 10);
        const dragged = await State(page);
        Check('a drag on the bar by touch scrubs: several seeks, the last where the finger lifts',
            dragged.landed.length - before >= 2 && dragged.pausedAt === FirstRetraceAtOrAfter(lifted),
            `${dragged.landed.length - before} seeks, at ${dragged.pausedAt}, lifted at ${lifted}`);
        await page.Send('Emulation.setTouchEmulationEnabled', { enabled: false });

        const shotArgs = ['--seed', '2'];
        landings.forEach((landing, i) => shotArgs.push('--shot', LinkSeconds(landing.sample), `bar-${i}.png`));
        native(shotArgs);
        landings.forEach((landing, i) => {
            const expected = DecodePng(readFileSync(join(work, `bar-${i}.png`))).rgb;
            const differing = Differing(landing.picture, expected);
            Check(`a click in the middle of ${landing.name}'s segment shows the native --shot picture of its moment`,
                landing.landed && landing.paused && landing.tip.startsWith(landing.name + '  ') && differing === 0,
                `landed ${landing.landed} at ${landing.sample}, paused ${landing.paused}, tip '${landing.tip}', ${differing} of 64000 pixels differ`);
        });
    } finally {
        await page.Close();
    }
}

// Space pauses: the canvas and the heard time stand still; the frame steps
// move the picture on and back; Space again plays on without an underrun.
async function PauseChecks(browser, url) {
    const page = await OpenAndStart(browser, url, 'seed=1&t=17:0');
    try {
        await Sleep(1000);
        const moving = [await Canvas(page)];
        await Sleep(500);
        moving.push(await Canvas(page));
        await Press(page, 'Space');
        const paused = await Landed(page, 1);
        const before = await State(page);
        const first = await Canvas(page);
        await Sleep(1000);
        const after = await State(page);
        const second = await Canvas(page);
        Check('Space pauses: two canvas reads 1 s apart are equal and the heard time stands still',
            !moving[0].equals(moving[1]) && paused && before.paused && first.equals(second) &&
            before.heard === after.heard && after.pausedAt !== null,
            `moving ${!moving[0].equals(moving[1])}, paused ${paused}, ${JSON.stringify(before)} then ${JSON.stringify(after)}`);
        const address = await page.Evaluate('location.search');
        Check('the pause puts the link to its retrace into the address',
            address === `?t=${LinkSeconds(after.pausedAt)}&seed=1`, address);

        await Press(page, 'Period');
        await WaitFor(page, `window.qelthPlayer().PausedSample() > ${after.pausedAt}`, 5);
        const stepped = await State(page);
        const steppedPicture = await Canvas(page);
        await Press(page, 'Comma');
        await Landed(page, 2);
        const back = await State(page);
        const backPicture = await Canvas(page);
        Check('. steps on to a picture that differs, , back to the one before',
            stepped.pausedAt > after.pausedAt && !steppedPicture.equals(first) &&
            back.pausedAt < stepped.pausedAt && backPicture.equals(first),
            `paused at ${after.pausedAt}, stepped to ${stepped.pausedAt}, back to ${back.pausedAt}`);

        // The seek keys while paused, each from where the one before landed:
        // [key, where it lands from the paused retrace and the scene starts].
        const scenes = await page.Evaluate('window.qelthParking.scenes.map((scene) => scene.sample)');
        const sceneOf = (sample) => scenes.filter((start) => start <= sample).length - 1;
        const seeks = [
            ['ArrowRight', (from) => FirstRetraceAtOrAfter(from + 5 * SampleRate)],
            ['ArrowLeft', (from) => FirstRetraceAtOrAfter(from - 5 * SampleRate)],
            ['PageDown', (from) => FirstRetraceAtOrAfter(scenes[sceneOf(from) + 1])],
            ['ArrowRight', (from) => FirstRetraceAtOrAfter(from + 5 * SampleRate)],
            ['PageUp', (from) => FirstRetraceAtOrAfter(scenes[sceneOf(from)])],
            ['PageUp', (from) => FirstRetraceAtOrAfter(scenes[sceneOf(from) - 1])],
            ['Home', () => FirstRetraceAtOrAfter(0)],
        ];
        let from = back.pausedAt;
        let landings = 2;
        for (const [key, expected] of seeks) {
            await Press(page, key);
            const landed = await Landed(page, ++landings);
            const state = await State(page);
            Check(`${key} while paused lands where the window's key does`,
                landed && state.paused && state.pausedAt === expected(from),
                `from ${from}: landed ${landed} at ${state.pausedAt}, expected ${expected(from)}`);
            from = state.pausedAt;
        }
        await Press(page, 'KeyM');
        const mute = await page.Evaluate(`document.getElementById('mute').getAttribute('aria-pressed')`);
        await Press(page, 'KeyM');
        await Press(page, 'F1');
        const list = await page.Evaluate(`[!document.getElementById('keys').hidden,
            document.getElementById('key-rows').textContent]`);
        Check('M switches the sound off, F1 shows the key list from the key table',
            mute === 'true' && list[0] && list[1].includes('PageDown') && list[1].includes('pause or go on'),
            `mute ${mute}, list ${JSON.stringify(list)}`);
        await Press(page, 'F1');

        await Press(page, 'Space');
        await Sleep(2000);
        const resumed = await State(page);
        Check('Space again plays on without an underrun', paused && !resumed.paused && resumed.heard > from / SampleRate + 1 &&
            resumed.underruns === after.underruns, `${JSON.stringify(after)} then ${JSON.stringify(resumed)}`);
    } finally {
        await page.Close();
    }
}

// The start screen by keyboard alone, and the names a screen reader reads.
async function KeyboardStartCheck(browser, url) {
    const page = await browser.Open(`${url}index.html?seed=1`);
    try {
        await WaitFor(page, `document.getElementById('start-text').textContent === 'Click to start'`, 60);
        const { nodes } = await page.Send('Accessibility.getFullAXTree');
        const named = (role, name) => nodes.some((node) => node.role && node.role.value === role &&
            node.name && node.name.value === name);
        Check('the start screen has a button named "Play the show" and the canvas a name',
            named('button', 'Play the show') && named('image', 'The show'));
        await Press(page, 'Tab');
        const focused = await page.Evaluate('document.activeElement.id');
        await Press(page, 'Enter');
        const playing = await WaitFor(page, `window.qelthStats.heardSeconds > 1`, 30);
        Check('Tab reaches the play button and Enter starts the show', focused === 'play' && playing,
            `focused '${focused}', playing ${playing}`);
        // Playing, the focus the play button had is on the bar's pause
        // button, shown; it takes Enter itself, and Tab goes on along the bar.
        const barFocus = await page.Evaluate(`[document.activeElement.id, document.activeElement.matches(':focus-visible')]`);
        await Press(page, 'Enter');
        const paused = await Landed(page, 1);
        await Press(page, 'Tab');
        const next = await page.Evaluate('document.activeElement.id');
        Check('after the start the focus is on the bar\'s pause button, shown; Enter on it pauses; Tab goes on to the bar\'s track',
            barFocus[0] === 'pause' && barFocus[1] && paused && (await State(page)).paused && next === 'track',
            `${JSON.stringify(barFocus)}, paused ${paused}, then '${next}'`);
    } finally {
        await page.Close();
    }
}

// Catches the first picture the page puts on the canvas after the click.
const CatchFirstPicture = `(() => {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    window.qelthFirstPicture = null;
    document.getElementById('start').addEventListener('click', () => {
        CanvasRenderingContext2D.prototype.putImageData = function (image, x, y) {
            if (window.qelthFirstPicture === null) {
                let s = '';
                for (let i = 0; i < image.data.length; i += 4) s += String.fromCharCode(image.data[i], image.data[i + 1], image.data[i + 2]);
                window.qelthFirstPicture = btoa(s);
            }
            return put.call(this, image, x, y);
        };
    }, { capture: true });
    return true; })()`;

// A link made by pausing, opened in a new page and started, shows the
// native --shot picture of its moment first.
async function LinkChecks(browser, url, native, work, song) {
    let link = '';
    {
        const page = await OpenAndStart(browser, url, 'seed=3&t=12:0');
        try {
            await Sleep(1500);
            await Press(page, 'Space');
            await Landed(page, 1);
            link = await page.Evaluate('location.search');
        } finally {
            await page.Close();
        }
    }
    const at = new URLSearchParams(link).get('t');
    const page = await browser.Open(`${url}index.html${link}`);
    try {
        await WaitFor(page, `!!(window.qelthParking && window.qelthParking.end) &&
            document.getElementById('start-text').textContent === 'Click to start'`, 60);
        await page.Evaluate(CatchFirstPicture);
        await page.Click(400, 200);
        const shown = await WaitFor(page, 'window.qelthFirstPicture !== null', 30);
        native(['--seed', '3', '--shot', at || '0', 'link.png']);
        const expected = DecodePng(readFileSync(join(work, 'link.png'))).rgb;
        const picture = shown ? Buffer.from(await page.Evaluate('window.qelthFirstPicture'), 'base64') : Buffer.alloc(0);
        const differing = shown ? Differing(picture, expected) : 64000;
        Check('a link made by pausing opens on the native --shot picture of its moment',
            /^\?t=[0-9]+\.[0-9]{6}&seed=3$/.test(link) && Number(at) > 12 && differing === 0,
            `link '${link}', ${differing} of 64000 pixels differ`);
    } finally {
        await page.Close();
    }

    // A dropped song cannot travel with a link: no moment, and the page says so.
    const dropped = await browser.Open(`${url}index.html?seed=4`);
    try {
        await WaitFor(dropped, `document.getElementById('start-text').textContent === 'Click to start'`, 60);
        await dropped.Evaluate(`(() => { const data = new DataTransfer();
            data.items.add(new File([new Uint8Array(${JSON.stringify(Array.from(song))})], 'mine.s3m'));
            window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
            return true; })()`);
        await WaitFor(dropped, `document.getElementById('start-text').textContent === 'Click to play mine.s3m'`, 10);
        await WaitFor(dropped, `!!(window.qelthParking && window.qelthParking.end)`, 60);
        await dropped.Click(400, 200);
        await WaitFor(dropped, `window.qelthStats.heardSeconds > 1`, 30);
        await Press(dropped, 'Space');
        await Landed(dropped, 1);
        const address = await dropped.Evaluate('location.search');
        const said = await dropped.Evaluate(`document.getElementById('player-status').textContent`);
        Check('a link made while a dropped song plays has no moment and says why',
            address === '?seed=4' && said.includes('cannot carry the song'), `'${address}', '${said}'`);
    } finally {
        await dropped.Close();
    }
}

async function Main() {
    if (!engine) {
        console.log(`FAILED - no such engine '${args.engine}' (chromium or firefox)`);
        process.exit(1);
    }
    for (const [name, path] of [['the page', join(args.site || '', 'index.html')], ['qelth', args.native],
        ['the song', args.song], [args.engine, engine.binary]]) {
        if (!path || !existsSync(path)) {
            console.log(`FAILED - ${name} is missing (${path}): run 'make web' first (make test does)`);
            process.exit(1);
        }
    }
    const work = mkdtempSync(join(tmpdir(), 'qelth-player-test-'));
    copyFileSync(args.song, join(work, 'exel.s3m'));
    const native = (argv) => execFileSync(args.native, argv, { cwd: work, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    const { server, url } = await Serve(args.site, 0, {});
    let browser = null;
    try {
        browser = await engine.Launch();
        await StartChecks(browser, url, native, work);
        if (engine.all) {
            await KeyboardStartCheck(browser, url);
            await BarChecks(browser, url, native, work);
            await PauseChecks(browser, url);
            await LinkChecks(browser, url, native, work, readFileSync(args.song));
        }
    } catch (error) {
        Check('the player test ran to its end', false, `${error.stack}\n${browser ? browser.stderr : ''}`);
    } finally {
        if (browser) await browser.Close().catch((error) => console.log(`note: closing the browser: ${error.message}`));
        server.close();
        rmSync(work, { recursive: true, force: true });
    }
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed === 0 ? 0 : 1);
}

Main();
