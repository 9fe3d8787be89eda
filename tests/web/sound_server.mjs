// A PulseAudio server of the test's own, with one null sink, for browsers
// that play sound only where there is an output (Firefox, WebKit). It lives
// in a temporary folder of its own, takes no clients but through its socket,
// and is stopped by the one who started it: nothing else on the machine is
// touched or used.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const PulseAudio = process.env.PULSEAUDIO || '/usr/bin/pulseaudio';

export class SoundServer {
    // Resolves once the server's socket is there; `env` is what a client
    // (the browser) needs to reach it.
    static async Start() {
        const folder = mkdtempSync(join(tmpdir(), 'qelth-pulse-'));
        const runtime = join(folder, 'run');
        mkdirSync(runtime);
        const socket = join(folder, 'native');
        const serverEnv = {
            ...process.env, HOME: folder, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(folder, 'config'),
            PULSE_RUNTIME_PATH: runtime, PULSE_STATE_PATH: join(folder, 'state'),
        };
        delete serverEnv.DBUS_SESSION_BUS_ADDRESS;
        const server = new SoundServer();
        server.folder = folder;
        server.log = '';
        server.process = spawn(PulseAudio, [
            '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--system=no',
            '--log-target=stderr', '--log-level=warning',
            `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
            '--load=module-null-sink sink_name=qelth_test rate=48000',
        ], { env: serverEnv, stdio: ['ignore', 'ignore', 'pipe'] });
        server.process.stderr.on('data', (chunk) => { server.log = (server.log + chunk).slice(-4000); });
        server.exited = new Promise((resolve) => server.process.on('exit', resolve));
        let gone = false;
        server.exited.then(() => { gone = true; });
        const deadline = Date.now() + 10000;
        while (!existsSync(socket)) {
            if (gone || Date.now() > deadline) {
                await server.Stop();
                throw new Error(`PulseAudio did not start: ${server.log.trim()}`);
            }
            await new Promise((r) => setTimeout(r, 50));
        }
        server.env = { PULSE_SERVER: `unix:${socket}`, PULSE_SINK: 'qelth_test' };
        return server;
    }

    async Stop() {
        if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM');
        const timer = setTimeout(() => this.process.kill('SIGKILL'), 3000);
        await this.exited;
        clearTimeout(timer);
        rmSync(this.folder, { recursive: true, force: true });
    }
}
