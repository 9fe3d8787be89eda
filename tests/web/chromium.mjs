// Headless Chromium for the page's tests and measurements: Debian's
// chromium driven through its DevTools protocol on --remote-debugging-pipe,
// and a PNG reader for screenshots and the native program's pictures.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

export const Chromium = process.env.CHROMIUM || '/usr/bin/chromium';

// Windows virtual key codes of the keys the tests press.
const KeyCodes = { Escape: 27 };

// PNG: 8-bit RGB or RGBA, not interlaced (libpng's and Chromium's output).
export function DecodePng(bytes) {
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
export class Browser {
    constructor(extraFlags = ['--mute-audio']) {
        this.profile = mkdtempSync(join(tmpdir(), 'qelth-chromium-'));
        const flags = [
            '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', `--user-data-dir=${this.profile}`,
            '--force-device-scale-factor=1', '--hide-scrollbars', '--remote-debugging-pipe',
            '--window-size=800,600', ...extraFlags,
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
        // The interface the page's tests use in every engine.
        page.Click = async (x, y) => {
            for (const type of ['mousePressed', 'mouseReleased']) {
                await page.Send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
            }
        };
        page.Key = (code, down) => page.Send('Input.dispatchKeyEvent',
            { type: down ? 'keyDown' : 'keyUp', code, key: code, windowsVirtualKeyCode: KeyCodes[code] });
        page.Pixels = async (width, height) => {
            const { data } = await page.Send('Page.captureScreenshot',
                { format: 'png', clip: { x: 0, y: 0, width, height, scale: 1 } });
            return DecodePng(Buffer.from(data, 'base64'));
        };
        // Freezing hides the page; once thawed its script runs, still hidden.
        page.Hide = async () => {
            await page.Send('Page.setWebLifecycleState', { state: 'frozen' });
            await page.Send('Page.setWebLifecycleState', { state: 'active' });
        };
        // Headless Chromium has no way to show a page again once hidden so.
        page.Show = null;
        await page.Send('Emulation.setDeviceMetricsOverride',
            { width: 800, height: 600, deviceScaleFactor: 1, mobile: false });
        await page.Send('Page.navigate', { url });
        return page;
    }
    // As the other engines' browsers are made.
    static async Launch() {
        return new Browser();
    }

    async Close() {
        try { await Promise.race([this.Send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]); } catch { /* gone */ }
        this.process.kill();
        await this.exited;
        // The browser's helper processes may still be leaving files there; a
        // profile left in the temporary folder fails no check.
        try {
            rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
        } catch (error) {
            console.log(`note: ${this.profile} was left behind (${error.code})`);
        }
    }
}

// Polls `expression` in the page until it is true (then true) or `seconds`
// have passed (then false); before the page has loaded it may throw (its
// elements are not there yet), which counts as not yet.
export async function WaitFor(page, expression, seconds) {
    const deadline = Date.now() + seconds * 1000;
    while (Date.now() < deadline) {
        try {
            if (await page.Evaluate(expression)) return true;
        } catch {
            // not loaded yet
        }
        await new Promise((r) => setTimeout(r, 50));
    }
    return false;
}

// Waits until the page's title starts with one of `prefixes`.
export async function WaitForTitle(page, prefixes, seconds) {
    const deadline = Date.now() + seconds * 1000;
    let title = '';
    while (Date.now() < deadline) {
        title = await page.Evaluate('document.title');
        if (prefixes.some((prefix) => title.startsWith(prefix))) return title;
        await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error(`the title was still '${title}' after ${seconds} s`);
}

