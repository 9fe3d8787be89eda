// The bar under the picture (over it in fullscreen, where it hides after two
// seconds without the pointer moving or a key): the whole show with its
// scenes as named segments in show order, the position moving with what is
// heard, the moment under the pointer (scene, POS:ROW, mm:ss), click or drag
// to seek (a tap seeks, a drag scrubs), the pause/play button, the elapsed
// and total time, and the buttons for the link, the sound, the keys and
// fullscreen.
import { Clock } from './links.js';

const HideAfterMilliseconds = 2000;

// The scene and the song row at `sample`, from what the parking run found.
export function MomentAt(parking, sample) {
    let scene = null;
    for (const entry of parking.scenes) if (entry.sample <= sample) scene = entry;
    let row = null;
    const rows = parking.rows;
    if (rows && rows.length >= 3) {
        let low = 0;
        let high = rows.length / 3 - 1;
        while (low < high) {
            const middle = (low + high + 1) >> 1;
            if (rows[3 * middle] <= sample) low = middle;
            else high = middle - 1;
        }
        row = `${rows[3 * low + 1]}:${rows[3 * low + 2]}`;
    }
    return { scene: scene ? scene.name : null, row, clock: Clock(sample) };
}

export class PlayerBar {
    // `actions`: seek(sample, final), togglePause(), copyLink(),
    // toggleMute(), toggleKeys(), fullscreen().
    constructor(stage, actions) {
        this.stage = stage;
        this.actions = actions;
        this.parking = null;
        this.bar = document.getElementById('bar');
        this.track = document.getElementById('track');
        this.segments = document.getElementById('segments');
        this.played = document.getElementById('played');
        this.tip = document.getElementById('tip');
        this.time = document.getElementById('time');
        this.playButton = document.getElementById('pause');
        this.muteButton = document.getElementById('mute');
        this.dragging = null;  // the pointer that scrubs
        this.lastSample = 0;
        this.hideTimer = null;
        this.builtFor = null;

        this.playButton.addEventListener('click', () => actions.togglePause());
        document.getElementById('copy-link').addEventListener('click', () => actions.copyLink());
        this.muteButton.addEventListener('click', () => actions.toggleMute());
        document.getElementById('keys-button').addEventListener('click', () => actions.toggleKeys());
        document.getElementById('fullscreen').addEventListener('click', () => actions.fullscreen());

        const track = this.track;
        track.addEventListener('pointerdown', (event) => {
            if (!this.Total() || event.button > 0) return;
            event.preventDefault();
            track.setPointerCapture(event.pointerId);
            this.dragging = event.pointerId;
            this.Seek(this.SampleAt(event));
        });
        track.addEventListener('pointermove', (event) => {
            this.ShowTip(event);
            if (this.dragging === event.pointerId) this.Seek(this.SampleAt(event));
        });
        const release = (event) => {
            if (this.dragging !== event.pointerId) return;
            this.dragging = null;
            this.Seek(this.SampleAt(event));
        };
        track.addEventListener('pointerup', release);
        track.addEventListener('pointercancel', (event) => {
            if (this.dragging === event.pointerId) this.dragging = null;
        });
        track.addEventListener('pointerleave', () => { if (this.dragging === null) this.tip.hidden = true; });

        // In fullscreen the bar lies over the picture: it shows while the
        // pointer moves or a key is pressed, and hides after a while.
        for (const type of ['pointermove', 'pointerdown', 'keydown']) {
            (type === 'keydown' ? window : stage).addEventListener(type, () => this.Reveal());
        }
        this.bar.addEventListener('focusin', () => this.Reveal());
        document.addEventListener('fullscreenchange', () => this.Reveal());
    }

    // A seek to the moment under the pointer (once for a click: the press
    // seeks, the release only when the pointer has moved).
    Seek(sample) {
        if (sample === this.lastSeek) return;
        this.lastSeek = sample;
        this.dragSample = sample;
        this.actions.seek(sample);
    }

    // The scenes and the length, once the parking run has them.
    SetParking(parking) {
        this.parking = parking;
        this.Build();
    }

    Total() {
        return this.parking && this.parking.end ? this.parking.end.sample : 0;
    }

    Build() {
        const parking = this.parking;
        if (!parking || !parking.end || this.builtFor === parking) return;
        this.builtFor = parking;
        const total = this.Total();
        this.segments.textContent = '';
        parking.scenes.forEach((scene, i) => {
            const next = i + 1 < parking.scenes.length ? parking.scenes[i + 1].sample : total;
            const segment = document.createElement('div');
            segment.className = 'segment';
            segment.dataset.scene = scene.name;
            segment.style.left = `${scene.sample * 100 / total}%`;
            segment.style.width = `${(next - scene.sample) * 100 / total}%`;
            const label = document.createElement('span');
            label.textContent = scene.name;
            segment.appendChild(label);
            this.segments.appendChild(segment);
        });
        this.track.setAttribute('aria-valuemax', String(Math.round(total / 48000)));
        this.Update(this.lastSample, false);
    }

    // The song sample under the pointer.
    SampleAt(event) {
        const box = this.track.getBoundingClientRect();
        const fraction = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
        return Math.round(fraction * this.Total());
    }

    ShowTip(event) {
        if (!this.Total()) return;
        const sample = this.SampleAt(event);
        const moment = MomentAt(this.parking, sample);
        this.tip.textContent = [moment.scene, moment.row, moment.clock].filter(Boolean).join('  ');
        const box = this.track.getBoundingClientRect();
        this.tip.style.left = `${Math.min(box.width, Math.max(0, event.clientX - box.left))}px`;
        this.tip.hidden = false;
    }

    // What is heard now, and whether the show is paused.
    Update(sample, paused) {
        this.lastSample = sample;
        if (this.dragging === null) this.lastSeek = undefined;
        const total = this.Total();
        const shown = this.dragging !== null && this.dragSample !== undefined ? this.dragSample : sample;
        this.played.style.width = total ? `${Math.min(100, shown * 100 / total)}%` : '0';
        this.time.textContent = total ? `${Clock(shown)} / ${Clock(total)}` : Clock(shown);
        const seconds = Math.round(shown / 48000);
        if (this.track.getAttribute('aria-valuenow') !== String(seconds)) {
            this.track.setAttribute('aria-valuenow', String(seconds));
            const moment = this.parking ? MomentAt(this.parking, shown) : { clock: Clock(shown) };
            this.track.setAttribute('aria-valuetext', [moment.scene, moment.clock].filter(Boolean).join(', '));
        }
        const label = paused ? 'Play' : 'Pause';
        if (this.playButton.getAttribute('aria-label') !== label) {
            this.playButton.setAttribute('aria-label', label);
            this.playButton.textContent = paused ? '\u25B6' : '\u275A\u275A';
        }
    }

    SetMuted(muted) {
        this.muteButton.setAttribute('aria-pressed', String(muted));
        this.muteButton.textContent = muted ? 'Unmute' : 'Mute';
    }

    Reveal() {
        this.bar.classList.remove('idle');
        clearTimeout(this.hideTimer);
        if (!document.fullscreenElement) return;
        this.hideTimer = setTimeout(() => {
            if (this.dragging !== null) this.Reveal();
            else this.bar.classList.add('idle');
        }, HideAfterMilliseconds);
    }
}
