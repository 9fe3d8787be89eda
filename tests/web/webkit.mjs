// WebKit for the page's tests: Debian's WebKitGTK MiniBrowser under an Xvfb
// of its own, driven by webkit2gtk-driver's WebKitWebDriver over plain
// WebDriver HTTP (the few commands below). One browser session; each page
// opened is a navigation of its one window.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { DecodePng } from './chromium.mjs';

export const WebKitDriver = process.env.WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
export const MiniBrowser = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const Xvfb = process.env.XVFB || '/usr/bin/Xvfb';

// WebDriver's key for ESC.
const KeyValues = { Escape: '\uE00C' };

function FreePort() {
    return new Promise((resolve, reject) => {
        const probe = createServer();
        probe.once('error', reject);
        probe.listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

function Started(child, name) {
    return new Promise((resolve, reject) => {
        child.once('error', (error) => reject(new Error(`${name}: ${error.message}`)));
        child.once('spawn', resolve);
    });
}

export class WebKitBrowser {
    static async Launch(env = {}) {
        const browser = new WebKitBrowser();
        browser.stderr = '';
        browser.children = [];
        try {
            // Xvfb picks a free display and writes its number to fd 3.
            const xvfb = spawn(Xvfb, ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
            browser.children.push(xvfb);
            await Started(xvfb, 'Xvfb');
            const display = await new Promise((resolve, reject) => {
                let text = '';
                xvfb.stdio[3].on('data', (chunk) => {
                    text += chunk;
                    if (text.includes('\n')) resolve(text.trim());
                });
                xvfb.once('exit', () => reject(new Error('Xvfb ended before it had a display')));
            });
            const port = await FreePort();
            const driverEnv = { ...process.env, ...env, DISPLAY: `:${display}` };
            delete driverEnv.WAYLAND_DISPLAY;
            const driver = spawn(WebKitDriver, [`--port=${port}`, '--host=127.0.0.1'],
                { env: driverEnv, stdio: ['ignore', 'ignore', 'pipe'] });
            browser.children.push(driver);
            driver.stderr.on('data', (chunk) => { browser.stderr = (browser.stderr + chunk).slice(-4000); });
            await Started(driver, 'WebKitWebDriver');
            browser.base = `http://127.0.0.1:${port}`;
            const deadline = Date.now() + 15000;
            for (;;) {
                try {
                    const status = await fetch(`${browser.base}/status`);
                    if (status.ok) break;
                } catch {
                    // not listening yet
                }
                if (Date.now() > deadline) throw new Error('WebKitWebDriver did not answer');
                await new Promise((r) => setTimeout(r, 100));
            }
            const session = await browser.Command('POST', '/session', {
                capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MiniBrowser, args: ['--automation'] } } },
            });
            browser.session = `/session/${session.sessionId}`;
            await browser.Command('POST', `${browser.session}/window/rect`, { width: 800, height: 600 });
        } catch (error) {
            await browser.Close();
            throw error;
        }
        return browser;
    }

    async Command(method, path, body = undefined) {
        const response = await fetch(this.base + path, {
            method, headers: { 'Content-Type': 'application/json; charset=utf-8' },
            body: body === undefined ? undefined : JSON.stringify(body),
        });
        const answer = await response.json();
        if (!response.ok) {
            const value = answer.value || {};
            throw new Error(`WebDriver ${method} ${path}: ${value.error} ${value.message || ''}`.trim());
        }
        return answer.value;
    }

    async Open(url) {
        const session = this.session;
        await this.Command('POST', `${session}/url`, { url });
        const Actions = (actions) => this.Command('POST', `${session}/actions`, { actions });
        return {
            // The expression's value, a promise's once it settles.
            Evaluate: async (expression) => {
                const result = await this.Command('POST', `${session}/execute/async`, {
                    script: `const done = arguments[arguments.length - 1];
                        Promise.resolve().then(() => (0, eval)(${JSON.stringify(expression)}))
                            .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
                    args: [],
                });
                if (result.error) throw new Error(result.error);
                return result.value;
            },
            Click: (x, y) => Actions([{
                type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
                actions: [{ type: 'pointerMove', x, y, origin: 'viewport' },
                    { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
            }]),
            Key: (code, down) => Actions([{
                type: 'key', id: 'keyboard',
                actions: [{ type: down ? 'keyDown' : 'keyUp', value: KeyValues[code] }],
            }]),
            Pixels: async (width, height) => {
                const picture = DecodePng(Buffer.from(await this.Command('GET', `${session}/screenshot`), 'base64'));
                return CropRgb(picture, width, height);
            },
            Close: async () => {
                await this.Command('DELETE', `${session}/actions`).catch(() => {});
                await this.Command('POST', `${session}/url`, { url: 'about:blank' });
            },
        };
    }

    async Close() {
        if (this.session) {
            await this.Command('DELETE', this.session).catch(() => {});
            this.session = null;
        }
        for (const child of this.children.reverse()) {
            if (child.exitCode !== null || child.signalCode !== null) continue;
            const exited = new Promise((resolve) => child.once('exit', resolve));
            child.kill('SIGTERM');
            const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
            await exited;
            clearTimeout(timer);
        }
        this.children = [];
    }
}

// The top-left width x height of a decoded picture.
function CropRgb(picture, width, height) {
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < Math.min(height, picture.height); ++y) {
        picture.rgb.copy(rgb, y * width * 3, y * picture.width * 3, y * picture.width * 3 + Math.min(width, picture.width) * 3);
    }
    return { width: Math.min(width, picture.width), height: Math.min(height, picture.height), rgb };
}
