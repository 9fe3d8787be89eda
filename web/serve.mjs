// A static file server for the built page, on 127.0.0.1 only.
//   node web/serve.mjs SITE_DIR [PORT] [--kbit-per-s N]     (make web-serve)
// The test of the page imports Serve. It sends the .wasm file as plain bytes
// (application/octet-stream): the page must work with any static server.
// --kbit-per-s sends every answer at most that fast, as a slow link would
// (for measuring the page's loading).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const Types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/octet-stream',
    '.s3m': 'application/octet-stream',
};

// Sends `body` in pieces of a tenth of a second at `bytesPerSecond`.
async function SendPaced(response, body, bytesPerSecond) {
    const piece = Math.max(1, Math.floor(bytesPerSecond / 10));
    const start = Date.now();
    for (let offset = 0; offset < body.length; offset += piece) {
        if (response.destroyed) return;
        response.write(body.subarray(offset, offset + piece));
        const due = start + ((offset + piece) * 1000) / bytesPerSecond;
        await new Promise((r) => setTimeout(r, Math.max(0, due - Date.now())));
    }
    response.end();
}

// Resolves with {server, url} once listening. Options: `bytesPerSecond`
// paces the answers; `log` hears each answer as {path, status, at}.
export function Serve(siteDir, port = 0, { bytesPerSecond = 0, log = null } = {}) {
    const root = resolve(siteDir);
    const server = createServer(async (request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
        const Answer = (status) => { if (log) log({ path, status, at: Date.now() }); };
        // Nothing outside the site folder.
        if (file !== root && !file.startsWith(root + sep)) {
            Answer(403);
            response.writeHead(403).end();
            return;
        }
        let body;
        try {
            body = await readFile(file);
        } catch {
            Answer(404);
            response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
            return;
        }
        Answer(200);
        response.writeHead(200, {
            'Content-Type': Types[extname(file)] || 'application/octet-stream',
            'Content-Length': body.length,
            'Cache-Control': 'no-cache',
        });
        if (bytesPerSecond > 0) await SendPaced(response, body, bytesPerSecond);
        else response.end(body);
    });
    return new Promise((resolvePromise, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => {
            resolvePromise({ server, url: `http://127.0.0.1:${server.address().port}/` });
        });
    });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const positional = [];
    let kbitPerSecond = 0;
    const argv = process.argv.slice(2);
    for (let i = 0; i < argv.length; ++i) {
        if (argv[i] === '--kbit-per-s') kbitPerSecond = Number(argv[++i]);
        else positional.push(argv[i]);
    }
    const [siteDir, port] = positional;
    if (!siteDir || !(kbitPerSecond >= 0) || (port !== undefined && !/^[0-9]+$/.test(port))) {
        console.error('usage: node web/serve.mjs SITE_DIR [PORT] [--kbit-per-s N]');
        process.exit(2);
    }
    const wanted = port ? Number(port) : 8086;
    try {
        const { url } = await Serve(siteDir, wanted, { bytesPerSecond: (kbitPerSecond * 1000) / 8 });
        console.log(`qelth: the show is at ${url} (Ctrl+C stops the server)`);
    } catch (error) {
        console.error(`qelth: cannot serve on 127.0.0.1:${wanted} (${error.code || error.message}); ` +
            `another port: node web/serve.mjs ${siteDir} PORT`);
        process.exit(1);
    }
}
