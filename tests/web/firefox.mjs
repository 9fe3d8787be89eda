// Headless Firefox ESR for the page's tests: Debian's firefox-esr driven by
// puppeteer-core over WebDriver BiDi (tests/web/package.json, installed by
// scripts/install-deps.sh; puppeteer downloads no browser of its own here).
// The pages it opens have the interface of chromium.mjs's.
import { DecodePng } from './chromium.mjs';

export const Firefox = process.env.FIREFOX || '/usr/bin/firefox-esr';

async function LoadPuppeteer() {
    try {
        return (await import('puppeteer-core')).default;
    } catch (error) {
        throw new Error(`puppeteer-core is missing (${error.code || error.message}): ` +
            'run scripts/install-deps.sh (make deps)');
    }
}

export class FirefoxBrowser {
    // `env`: added to the browser's environment (the sound server's address).
    static async Launch(env = {}) {
        const puppeteer = await LoadPuppeteer();
        const browser = new FirefoxBrowser();
        browser.stderr = '';
        browser.puppeteer = await puppeteer.launch({
            browser: 'firefox', executablePath: Firefox, headless: true,
            env: { ...process.env, ...env, MOZ_CRASHREPORTER_DISABLE: '1' },
            defaultViewport: { width: 800, height: 600 },
            extraPrefsFirefox: { 'toolkit.telemetry.reportingpolicy.firstRun': false },
        });
        return browser;
    }

    async Open(url) {
        const page = await this.puppeteer.newPage();
        await page.setViewport({ width: 800, height: 600 });
        await page.goto(url, { waitUntil: 'load' });
        let other = null;
        return {
            Evaluate: (expression) => page.evaluate(expression),
            Click: (x, y) => page.mouse.click(x, y),
            Key: (code, down) => (down ? page.keyboard.down(code) : page.keyboard.up(code)),
            Pixels: async (width, height) =>
                DecodePng(Buffer.from(await page.screenshot({ clip: { x: 0, y: 0, width, height } }))),
            // Another tab in front hides this one.
            Hide: async () => {
                other = await this.puppeteer.newPage();
                await other.bringToFront();
            },
            Show: async () => {
                await page.bringToFront();
                if (other) await other.close();
                other = null;
            },
            Close: async () => {
                if (other) await other.close();
                await page.close();
            },
        };
    }

    async Close() {
        await this.puppeteer.close();
    }
}
