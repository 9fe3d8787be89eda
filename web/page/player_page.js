// The viewer's page as a player: the bar, the keys (the window's, from its
// key table), the key list, links to a moment and the sound's mute, bound to
// the real-time run that plays (its Player, player.js).
import { PlayerBar } from './player_bar.js';
import { FindKey, FocusTakes, KeyList, KeysLine } from './player_keys.js';
import { LinkSeconds, WriteLink } from './links.js';
import { ScanCodeBytes } from './scan_codes.js';

const SampleRate = 48000;
const SeekStepSamples = 5 * SampleRate;

// `page`: {stage, seed, canvas, CurrentRun(), HeardSample(run),
// ToggleFullscreen(), SongDropped()}.
export function SetUpPlayer(page) {
    const status = document.getElementById('player-status');
    const keyList = document.getElementById('keys');
    let muted = false;
    let pendingSeek = null;  // a scrub's latest moment while a seek is under way

    const Player = () => {
        const run = page.CurrentRun();
        return run && run.mode === 'show' && run.player && !run.ended ? run.player : null;
    };
    const Heard = () => {
        const run = page.CurrentRun();
        return run ? page.HeardSample(run) : 0;
    };
    const Say = (text) => { status.textContent = text; };

    function SeekTo(sample) {
        const player = Player();
        if (!player) return;
        if (player.seeking) {
            pendingSeek = sample;
            return;
        }
        player.SeekTo(sample, Heard());
    }

    // The link to the moment shown: a paused show's exact retrace, or what
    // is heard now. A dropped song cannot travel with a link.
    function Link() {
        const player = Player();
        const paused = player ? player.PausedSample() : null;
        const sample = paused !== null ? paused : Heard();
        if (page.SongDropped()) {
            const address = WriteLink(null, page.seed.seed);
            return { address, said: 'This link has no moment: it cannot carry the song you dropped, only the seed.' };
        }
        const address = WriteLink(sample, page.seed.seed);
        return { address, said: `The link opens the show at ${LinkSeconds(sample)} s.` };
    }

    function CopyLink() {
        const { address, said } = Link();
        const copied = navigator.clipboard && navigator.clipboard.writeText
            ? navigator.clipboard.writeText(address) : Promise.reject(new Error('no clipboard'));
        copied.then(() => Say(`Link copied. ${said}`), () => Say(`The link is in the address bar. ${said}`));
    }

    function ToggleMute() {
        muted = !muted;
        bar.SetMuted(muted);
        const run = page.CurrentRun();
        if (run && run.player) run.player.Send({ muted });
    }

    function ToggleKeys() {
        keyList.hidden = !keyList.hidden;
        if (!keyList.hidden) bar.Reveal();
    }

    // The picture on the canvas as a PNG download.
    function SavePicture() {
        const player = Player();
        const sample = player ? (player.PausedSample() ?? Heard()) : 0;
        page.canvas.toBlob((blob) => {
            if (!blob) return;
            const link = document.createElement('a');
            link.href = URL.createObjectURL(blob);
            link.download = `qelth-${LinkSeconds(sample)}.png`;
            link.click();
            setTimeout(() => URL.revokeObjectURL(link.href), 1000);
        }, 'image/png');
    }

    const bar = new PlayerBar(page.stage, {
        seek: (sample) => SeekTo(sample),
        togglePause: () => { const player = Player(); if (player) player.TogglePause(Heard()); },
        copyLink: CopyLink,
        toggleMute: ToggleMute,
        toggleKeys: ToggleKeys,
        fullscreen: () => page.ToggleFullscreen(),
    });
    bar.SetMuted(false);

    // The key list from the key table.
    const list = document.getElementById('key-rows');
    for (const [names, help] of KeyList()) {
        const row = document.createElement('tr');
        for (const text of [names, help]) {
            const cell = document.createElement('td');
            cell.textContent = text;
            row.appendChild(cell);
        }
        list.appendChild(row);
    }
    document.getElementById('keys-close').addEventListener('click', () => { keyList.hidden = true; });
    document.getElementById('start-keys').textContent = KeysLine();

    // What the table's actions do on the page (the demo's keys go to the
    // show as scan codes, see OnKey).
    const Actions = {
        ToggleFullscreen: () => page.ToggleFullscreen(),
        SavePicture,
        TogglePause: (player) => player && player.TogglePause(Heard()),
        SeekBack: (player) => player && player.SeekBy(-SeekStepSamples, Heard()),
        SeekForward: (player) => player && player.SeekBy(SeekStepSamples, Heard()),
        PreviousScene: (player) => player && player.PreviousScene(Heard()),
        NextScene: (player) => player && player.NextScene(Heard()),
        ShowStart: (player) => player && player.SeekTo(0, Heard()),
        StepBack: (player) => player && player.StepBack(Heard()),
        StepForward: (player) => player && player.StepForward(),
        ToggleMute,
        KeyList: ToggleKeys,
    };

    // Keys as the window takes them: a key of the table does its action
    // (once per press; a held seek key repeats), any other reaches the demo
    // as the PC keyboard sent it: a make code for each press and repeat, a
    // break code for each release.
    const swallowed = new Set();
    function OnKey(event, down) {
        const run = page.CurrentRun();
        if (!run || run.mode !== 'show' || run.ended) return;
        // A focused button takes Space and Enter itself.
        if (FocusTakes(event)) return;
        const key = FindKey(event);
        if (key && key.action !== 'DemoKey' && Actions[key.action]) {
            event.preventDefault();
            if (!down) {
                swallowed.delete(event.code);
                return;
            }
            swallowed.add(event.code);
            const repeats = key.action.startsWith('Seek') || key.action.startsWith('Step');
            if (!event.repeat || repeats) Actions[key.action](Player());
            return;
        }
        if (!down && swallowed.delete(event.code)) return;
        // Tab is the page's: it moves between the bar's buttons.
        if (event.code === 'Tab') return;
        const bytes = ScanCodeBytes(event.code, down);
        if (bytes.length === 0) return;
        event.preventDefault();
        // The demo's key while paused: the show goes on, and the key reaches
        // the running scene.
        const player = Player();
        if (down && player && player.paused) player.Resume();
        run.keys.push(...bytes);
    }
    window.addEventListener('keydown', (event) => OnKey(event, true));
    window.addEventListener('keyup', (event) => OnKey(event, false));

    return {
        bar,
        // A new real-time run plays: the bar follows its heard time, and a
        // pause puts the link to its retrace into the address.
        Bind(run) {
            const player = run.player;
            pendingSeek = null;
            if (muted) player.Send({ muted });
            player.onRefresh = (heard) => bar.Update(heard, player.paused);
            let linked = null;
            player.Listen(() => {
                if (!player.seeking && pendingSeek !== null) {
                    const sample = pendingSeek;
                    pendingSeek = null;
                    player.SeekTo(sample, Heard());
                }
                const paused = player.PausedSample();
                if (paused !== null && paused !== linked) {
                    linked = paused;
                    Say(Link().said);
                } else if (paused === null) {
                    linked = null;
                }
            });
        },
        SetParking(parking) {
            parking.Listen(() => bar.SetParking(parking));
        },
    };
}
