// The page's real-time show in headless Chromium, measured as the page
// measures it: time from the click to the first frame, sound underruns, and
// how far the frame on the canvas is behind the sound being heard.
//   node bench/web_show.mjs SITE_DIR [SECONDS]   (default: the whole show)
// Headless Chromium plays into its own output stream when the machine has no
// sound device; the heard clock follows that stream.
import { Serve } from '../web/serve.mjs';
import { Browser } from '../tests/web/chromium.mjs';

const [siteDir, secondsText] = process.argv.slice(2);
if (!siteDir) {
    console.error('usage: node bench/web_show.mjs SITE_DIR [SECONDS]');
    process.exit(2);
}
const limit = secondsText ? Number(secondsText) : 330;
const { server, url } = await Serve(siteDir);
const browser = new Browser(['--autoplay-policy=no-user-gesture-required']);
try {
    const page = await browser.Open(`${url}index.html?seed=1`);
    // Wait for the start screen, then click it.
    for (let i = 0; i < 100; ++i) {
        if (await page.Evaluate(`document.getElementById('start-text').textContent === 'Click to start'`)) break;
        await new Promise((r) => setTimeout(r, 100));
    }
    for (const type of ['mousePressed', 'mouseReleased']) {
        await page.Send('Input.dispatchMouseEvent', { type, x: 400, y: 200, button: 'left', clickCount: 1 });
    }
    const start = Date.now();
    let stats = null;
    while ((Date.now() - start) / 1000 < limit) {
        await new Promise((r) => setTimeout(r, 5000));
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
    server.close();
}
