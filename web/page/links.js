// Links to a moment of the show: index.html?t=AT&seed=N opens the show at
// AT (POS:ROW or seconds, as --shot and --start take it) with the frames of
// seed N. A link made on a paused retrace names its exact song time: its
// sample / 48000 written with six decimals, rounded down, so that the
// program (which rounds seconds up to the next sample) reads that sample
// again and opens on that same retrace.
const SampleRate = 48000;

// Seconds of song time for a link, from a sample.
export function LinkSeconds(sample) {
    const micro = Math.floor(Math.max(0, Math.floor(sample)) * 125 / 6);
    const whole = Math.floor(micro / 1e6);
    return `${whole}.${String(micro - whole * 1e6).padStart(6, '0')}`;
}

// mm:ss of a song time in samples (h:mm:ss beyond an hour).
export function Clock(sample) {
    const total = Math.max(0, Math.floor(sample / SampleRate));
    const s = String(total % 60).padStart(2, '0');
    const m = Math.floor(total / 60);
    return m >= 60 ? `${Math.floor(m / 60)}:${String(m % 60).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

// The page's address for the moment `sample` (null: no moment) and the
// seed: only the parameters a link keeps.
export function LinkAddress(sample, seed) {
    const params = new URLSearchParams();
    if (sample !== null) params.set('t', LinkSeconds(sample));
    params.set('seed', String(seed));
    return `${location.pathname}?${params.toString().replace('%3A', ':')}`;
}

// Puts the link into the address bar, without a new history entry.
export function WriteLink(sample, seed) {
    const address = LinkAddress(sample, seed);
    history.replaceState(null, '', address);
    return new URL(address, location.href).href;
}
