// The demo's tables and palettes as the page's build computes them (its
// WebAssembly, run by node) against the native build: line for line.
//   node tables_test.mjs --native qelth_table_dump --web qelth_table_dump.js
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
if (!args.web || !existsSync(args.web)) {
    console.log(`FAILED - ${args.web} is missing: run 'make web' first (make test does)`);
    console.log('0 passed, 1 failed');
    process.exit(1);
}
const native = execFileSync(args.native, { encoding: 'utf8', maxBuffer: 1 << 26 }).split('\n');
// emscripten's node output needs the old fetch under Node 20.
const web = execFileSync(process.execPath, ['--no-experimental-fetch', args.web],
    { encoding: 'utf8', maxBuffer: 1 << 26 }).split('\n');
let first = -1;
for (let i = 0; i < Math.max(native.length, web.length); ++i) {
    if (native[i] !== web[i]) { first = i; break; }
}
if (first < 0 && native.length > 600) {
    console.log(`ok - ${native.length} lines of tables and palettes are the same in both builds`);
    console.log('1 passed, 0 failed');
    process.exit(0);
}
console.log(first < 0 ? `FAILED - only ${native.length} lines` :
    `FAILED - line ${first + 1} differs:\n  native: ${native[first]}\n  page:   ${web[first]}`);
console.log('0 passed, 1 failed');
process.exit(1);
