// A static file server for the built page, on 127.0.0.1 only.
//   node web/serve.mjs SITE_DIR [PORT]     (make web-serve)
// The test of the page imports Serve. It sends the .wasm file as plain bytes
// (application/octet-stream): the page must work with any static server.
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

// Resolves with {server, url} once listening.
export function Serve(siteDir, port = 0) {
    const root = resolve(siteDir);
    const server = createServer(async (request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
        // Nothing outside the site folder.
        if (file !== root && !file.startsWith(root + sep)) {
            response.writeHead(403).end();
            return;
        }
        try {
            const body = await readFile(file);
            response.writeHead(200, {
                'Content-Type': Types[extname(file)] || 'application/octet-stream',
                'Cache-Control': 'no-cache',
            });
            response.end(body);
        } catch {
            response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        }
    });
    return new Promise((resolvePromise, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => {
            resolvePromise({ server, url: `http://127.0.0.1:${server.address().port}/` });
        });
    });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const [siteDir, port] = process.argv.slice(2);
    if (!siteDir) {
        console.error('usage: node web/serve.mjs SITE_DIR [PORT]');
        process.exit(2);
    }
    const wanted = port ? Number(port) : 8086;
    try {
        const { url } = await Serve(siteDir, wanted);
        console.log(`qelth: the show is at ${url} (Ctrl+C stops the server)`);
    } catch (error) {
        console.error(`qelth: cannot serve on 127.0.0.1:${wanted} (${error.code || error.message}); ` +
            `another port: node web/serve.mjs ${siteDir} PORT`);
        process.exit(1);
    }
}
