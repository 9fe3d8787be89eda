// The web page in headless Chromium against the native program:
//  - ?shot=AT&seed=1 at a moment of every scene gives the native --shot
//    picture pixel for pixel, on a 1:1 canvas at the page's top-left corner;
//  - a shot after the show's end fails with the native message;
//  - ?fast=1&seed=N ends with the credits on the page as the console prints
//    them, and its per-retrace fingerprints (hashes=1) are the native ones
//    over the whole show.
//   node page_test.mjs --site DIR --native QELTH --song FILE
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { Serve } from '../../web/serve.mjs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = resolve(process.argv[i + 1]);
const Chromium = process.env.CHROMIUM || '/usr/bin/chromium';

// A moment inside each scene, in show order.
const SceneShots = [
    ['title', '2:0'], ['wireframe', '7:0'], ['wavescope', '10:30'], ['greetings', '13:20'],
    ['tunnel', '16:40'], ['starfield', '19:0'], ['lightray', '25:0'], ['balls', '30:0'],
    ['fire', '33:0'], ['end', '35:10'],
];
// ?fast=1 as the interface has it, then with the fingerprints for a few seeds.
const FastRuns = [[1, false], [1, true], [2, true], [3, true]];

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

// PNG: 8-bit RGB or RGBA, not interlaced (libpng's and Chromium's output).
function DecodePng(bytes) {
    let offset = 8;
    let width = 0, height = 0, colourType = 0;
    const data = [];
    while (offset < bytes.length) {
        const length = bytes.readUInt32BE(offset);
        const type = bytes.toString('latin1', offset + 4, offset + 8);
        const body = bytes.subarray(offset + 8, offset + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[12] !== 0) throw new Error('unsupported PNG');
            colourType = body[9];
        } else if (type === 'IDAT') {
            data.push(body);
        }
        offset += 12 + length;
    }
    const channels = colourType === 6 ? 4 : colourType === 2 ? 3 : 0;
    if (!channels) throw new Error(`unsupported PNG colour type ${colourType}`);
    const raw = inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const rgb = Buffer.alloc(width * height * 3);
    let previous = Buffer.alloc(stride);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
        for (let i = 0; i < stride; ++i) {
            const a = i >= channels ? line[i - channels] : 0;
            const b = previous[i];
            const c = i >= channels ? previous[i - channels] : 0;
            let add = 0;
            if (filter === 1) add = a;
            else if (filter === 2) add = b;
            else if (filter === 3) add = (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c;
                const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            line[i] = (line[i] + add) & 0xFF;
        }
        for (let x = 0; x < width; ++x) {
            for (let k = 0; k < 3; ++k) rgb[(y * width + x) * 3 + k] = line[x * channels + k];
        }
        previous = line;
    }
    return { width, height, rgb };
}

// Chromium's DevTools protocol over --remote-debugging-pipe: messages are
// JSON texts ended by a 0 byte, fd 3 into the browser, fd 4 out of it.
class Browser {
    constructor() {
        this.profile = mkdtempSync(join(tmpdir(), 'qelth-chromium-'));
        const flags = [
            '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', `--user-data-dir=${this.profile}`,
            '--force-device-scale-factor=1', '--hide-scrollbars', '--remote-debugging-pipe',
            '--window-size=800,600', '--mute-audio', '--autoplay-policy=no-user-gesture-required',
        ];
        if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
        this.process = spawn(Chromium, flags, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
        this.stderr = '';
        this.process.stderr.on('data', (chunk) => { this.stderr = (this.stderr + chunk).slice(-4000); });
        this.next = 1;
        this.pending = new Map();
        this.events = [];
        let buffer = Buffer.alloc(0);
        this.process.stdio[4].on('data', (chunk) => {
            buffer = Buffer.concat([buffer, chunk]);
            for (let end = buffer.indexOf(0); end >= 0; end = buffer.indexOf(0)) {
                const message = JSON.parse(buffer.toString('utf8', 0, end));
                buffer = buffer.subarray(end + 1);
                const waiter = this.pending.get(message.id);
                if (waiter) {
                    this.pending.delete(message.id);
                    if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
                    else waiter.resolve(message.result);
                }
            }
        });
        this.exited = new Promise((resolve) => this.process.on('exit', resolve));
        this.process.on('error', (error) => {
            for (const waiter of this.pending.values()) waiter.reject(error);
        });
    }
    Send(method, params = {}, sessionId = undefined) {
        const id = this.next++;
        const message = { id, method, params };
        if (sessionId) message.sessionId = sessionId;
        return new Promise((resolve, reject) => {
            this.pending.set(id, { resolve, reject, method });
            this.process.stdio[3].write(JSON.stringify(message) + '\0');
        });
    }
    async Open(url) {
        const { targetId } = await this.Send('Target.createTarget', { url: 'about:blank' });
        const { sessionId } = await this.Send('Target.attachToTarget', { targetId, flatten: true });
        const page = {
            Send: (method, params) => this.Send(method, params, sessionId),
            Evaluate: async (expression) => {
                const { result, exceptionDetails } = await this.Send('Runtime.evaluate',
                    { expression, returnByValue: true, awaitPromise: true }, sessionId);
                if (exceptionDetails) throw new Error(exceptionDetails.text);
                return result.value;
            },
            Close: () => this.Send('Target.closeTarget', { targetId }),
        };
        await page.Send('Emulation.setDeviceMetricsOverride',
            { width: 800, height: 600, deviceScaleFactor: 1, mobile: false });
        await page.Send('Page.navigate', { url });
        return page;
    }
    async Close() {
        try { await Promise.race([this.Send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]); } catch { /* gone */ }
        this.process.kill();
        await this.exited;
        rmSync(this.profile, { recursive: true, force: true });
    }
}

// Waits until the page's title starts with one of `prefixes`.
async function WaitForTitle(page, prefixes, seconds) {
    const deadline = Date.now() + seconds * 1000;
    let title = '';
    while (Date.now() < deadline) {
        title = await page.Evaluate('document.title');
        if (prefixes.some((prefix) => title.startsWith(prefix))) return title;
        await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error(`the title was still '${title}' after ${seconds} s`);
}

async function Main() {
    for (const [name, path] of [['the page', join(args.site || '', 'index.html')],
        ['the page\'s program', join(args.site || '', 'qelth.wasm')], ['qelth', args.native],
        ['the song', args.song], ['Chromium', Chromium]]) {
        if (!path || !existsSync(path)) {
            console.log(`FAILED - ${name} is missing (${path}): run 'make web' first (make test does)`);
            process.exit(1);
        }
    }
    const work = mkdtempSync(join(tmpdir(), 'qelth-page-test-'));
    copyFileSync(args.song, join(work, 'exel.s3m'));
    const native = (argv) => execFileSync(args.native, argv, { cwd: work, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

    const { server, url } = await Serve(args.site);
    const browser = new Browser();
    try {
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
                const { data } = await page.Send('Page.captureScreenshot',
                    { format: 'png', clip: { x: 0, y: 0, width: 320, height: 200, scale: 1 } });
                const shown = DecodePng(Buffer.from(data, 'base64'));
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
                nativeMessage.includes('the show ended before the song time of late.png; it was not saved'),
                `page '${title}', native '${nativeMessage.trim()}'`);
            await page.Close();
        }

        // The whole show, fast: credits and the fingerprints of every retrace.
        for (const [seed, withHashes] of FastRuns) {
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
    } catch (error) {
        Check('the page test ran to its end', false, `${error.message}\n${browser.stderr}`);
    } finally {
        await browser.Close();
        server.close();
        rmSync(work, { recursive: true, force: true });
    }
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed === 0 ? 0 : 1);
}

Main();
