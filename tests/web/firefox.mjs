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
            // On a small machine busy with a playing page, Firefox may take
            // minutes over a command; the test's own deadlines decide.
            protocolTimeout: 300000,
        });
        // The tab brought to the front to hide a page, made now while the
        // browser is idle: a tab made while a page plays may be slow to come.
        browser.spare = (await browser.puppeteer.pages())[0] || await browser.puppeteer.newPage();
        return browser;
    }

    async Open(url) {
        const page = await this.puppeteer.newPage();
        // In front: a page behind another (the spare one) has no animation
        // frames, and input waits for them.
        await page.bringToFront();
        await page.setViewport({ width: 800, height: 600 });
        await page.goto(url, { waitUntil: 'load' });
        return {
            Evaluate: (expression) => page.evaluate(expression),
            Click: (x, y) => page.mouse.click(x, y),
            Key: (code, down) => (down ? page.keyboard.down(code) : page.keyboard.up(code)),
            Pixels: async (width, height) =>
                DecodePng(Buffer.from(await page.screenshot({ clip: { x: 0, y: 0, width, height } }))),
            // The spare tab in front hides this one.
            Hide: () => this.spare.bringToFront(),
            Show: () => page.bringToFront(),
            Close: () => page.close(),
        };
    }

    async Close() {
        await this.puppeteer.close();
    }
}
