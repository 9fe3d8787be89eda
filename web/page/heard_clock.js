// The heard clock of a real-time run: which song sample leaves the speaker
// now, from the audio context's clocks and the sound worklet's reports.

// The output's latency as the context reports it, in seconds.
export function OutputLatencySeconds(context) {
    return context.outputLatency || context.baseLatency || 0;
}

// The context time being heard now, in seconds. The output's stamp says
// when a context time leaves the speaker; it is believed while it is
// plausible: not stamped later than now, not closer to what the context has
// rendered than half the latency the output reports, not further from the
// context's own clock than that latency can explain. Some engines' stamps are
// not: WebKitGTK's run ahead of the page's clock by the context time;
// Firefox's say the rendered time is heard now, while the sound leaves the
// speaker the output's latency later (measured at a null sink's monitor).
// Where the stamp is not plausible the heard time is the context's clock
// less the output's latency (decided at each reading: some engines' first
// stamps after a start are off).
const StampSlackSeconds = 0.002;
const StampDriftSeconds = 0.1;
function RawHeardTime(context, now) {
    const latency = OutputLatencySeconds(context);
    const fromContext = context.currentTime - latency;
    if (context.getOutputTimestamp) {
        const stamp = context.getOutputTimestamp();
        if (stamp.contextTime > 0) {
            const fromStamp = stamp.contextTime + (now - stamp.performanceTime) / 1000;
            const plausible = stamp.performanceTime <= now + StampSlackSeconds * 1000 &&
                fromStamp <= context.currentTime - latency / 2 + StampSlackSeconds &&
                Math.abs(fromStamp - fromContext) <= StampDriftSeconds;
            if (plausible) return { time: fromStamp, clock: 'output stamp' };
        }
    }
    return { time: fromContext, clock: 'context time' };
}

// Both clocks move in steps in some engines (Firefox's by its audio
// callback, about 19 ms, which is longer than a display refresh). Between
// steps the heard time moves on with the page's clock: the estimate is the
// page's clock plus the largest offset between the two seen over the last
// second, which is the offset just after a step. It never runs more than a
// step ahead of the raw clock, and stands still with a suspended context.
const EnvelopeMilliseconds = 1000;
const MaxStepSeconds = 0.05;

export class HeardClock {
    // `songRate`: the song's sample rate (the worklet counts song samples).
    constructor(context, songRate) {
        this.context = context;
        this.songRate = songRate;
        this.offsets = [];  // {at, offset}: page clock against heard time, last second
        this.source = null;  // 'output stamp' or 'context time': what it followed last
    }

    ContextTime() {
        const context = this.context;
        const now = performance.now();
        const raw = RawHeardTime(context, now);
        this.source = raw.clock;
        const offsets = this.offsets;
        if (context.state !== 'running') {
            offsets.length = 0;
            return raw.time;
        }
        offsets.push({ at: now, offset: raw.time - now / 1000 });
        while (offsets.length > 1 && offsets[0].at < now - EnvelopeMilliseconds) offsets.shift();
        let largest = -Infinity;
        for (const entry of offsets) largest = Math.max(largest, entry.offset);
        return Math.min(now / 1000 + largest, raw.time + MaxStepSeconds);
    }

    // The song sample being heard: where the worklet said it was at a frame
    // of the audio context (`report`), moved on to the context time now at
    // the speaker. The worklet reports every few render quanta; between
    // reports it plays on from what the page has sent it (`sentFrames`),
    // which is as far as the heard clock may go.
    Sample(report, sentFrames) {
        if (!report) return 0;
        const rate = this.context.sampleRate;
        const heardFrame = this.ContextTime() * rate;
        const sample = report.played + (heardFrame - report.frame) * this.songRate / rate;
        return Math.max(0, Math.min(sample, sentFrames));
    }
}
