// What the page keeps from run to run: the viewer's page in headless
// Chromium is started, ended with ESC (after the running scene, with the
// credits) and started again by a click, N times; after the first run and
// after the last the script heap is measured after a forced garbage
// collection (DevTools' HeapProfiler.collectGarbage and Runtime.getHeapUsage),
// with the browser's whole memory (its processes' proportional set sizes).
//   node bench/web_restarts.mjs build-web/site [RESTARTS]
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { Serve } from '../web/serve.mjs';
import { Browser, WaitForTitle } from '../tests/web/chromium.mjs';

const site = process.argv[2] || 'build-web/site';
const restarts = Number(process.argv[3] || 24);

// The proportional set size of the browser and its children, in MB.
function BrowserPssMb(root) {
    const children = new Map();
    for (const entry of readdirSync('/proc')) {
        if (!/^[0-9]+$/.test(entry)) continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
            const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
            if (!children.has(parent)) children.set(parent, []);
            children.get(parent).push(Number(entry));
        } catch { /* gone */ }
    }
    let kb = 0;
    const queue = [root];
    while (queue.length > 0) {
        const pid = queue.pop();
        try {
            const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
            kb += Number(/^Pss:\s+([0-9]+)/m.exec(rollup)[1]);
        } catch { /* gone */ }
        queue.push(...(children.get(pid) || []));
    }
    return kb / 1024;
}

const { server, url } = await Serve(site);
const browser = new Browser(['--autoplay-policy=no-user-gesture-required', '--js-flags=--expose-gc']);
try {
    const page = await browser.Open(`${url}index.html?seed=1`);
    await page.Send('HeapProfiler.enable');
    const Measure = async () => {
        await page.Send('HeapProfiler.collectGarbage');
        await page.Send('HeapProfiler.collectGarbage');
        const { usedSize } = await page.Send('Runtime.getHeapUsage');
        return { heapMb: usedSize / 1048576, pssMb: BrowserPssMb(browser.process.pid) };
    };
    const deadline = Date.now() + 30000;
    while (!(await page.Evaluate(`document.getElementById('start-text').textContent`)).startsWith('Click to')) {
        if (Date.now() > deadline) throw new Error('the page did not ask for a click');
        await new Promise((r) => setTimeout(r, 100));
    }
    const before = await Measure();
    const figures = [];
    for (let run = 1; run <= restarts + 1; ++run) {
        await page.Click(400, 200);
        while (!(await page.Evaluate('window.qelthStats.heardSeconds > 0.5 && document.title === "qelth"'))) {
            await new Promise((r) => setTimeout(r, 50));
        }
        await page.Key('Escape', true);
        await WaitForTitle(page, ['qelth: show ended', 'qelth: show failed'], 120);
        await page.Key('Escape', false);
        if (run === 1 || run === restarts + 1) figures.push({ run, ...(await Measure()) });
    }
    console.log(`before the first run: script heap ${before.heapMb.toFixed(1)} MB, browser ${before.pssMb.toFixed(0)} MB`);
    for (const f of figures) {
        console.log(`after run ${f.run} (${f.run - 1} restarts): script heap ${f.heapMb.toFixed(1)} MB, ` +
            `browser ${f.pssMb.toFixed(0)} MB`);
    }
    await page.Close();
} finally {
    await browser.Close();
    server.close();
}
