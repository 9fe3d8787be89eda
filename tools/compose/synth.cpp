/*
 * Turns one instrument recipe into an unsigned 8-bit S3M sample. Synthesize picks a renderer by
 * kind; the renderer reads its settings through Parameters and hands back a Rendered: a
 * floating-point signal of arbitrary level, its rate, the note it sounds and an optional loop
 * start. Synthesize then scales that signal to its own peak and converts it to bytes. The check
 * for unknown parameters has to come after the renderer and the volume have been read, because
 * asking for a key is what marks it as known. Noise generators and filters are built afresh in
 * each render and seeded from the name, so no state passes from one instrument to the next.
 */
#include "tools/compose/synth.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <stdexcept>
#include <vector>

namespace qelth::tools::compose {
namespace {

constexpr double Pi = std::numbers::pi;
constexpr double MiddleC = 261.6255653005986;  // C-4, Hz
constexpr int MiddleCNote = 48;                // C-4 counted from C-0

// Equal temperament: each semitone multiplies by the twelfth root of two. Note 57 (A4) is nine
// above middle C, so 261.63 * 2^(9/12) gives 440 Hz.
double NoteFrequency(int note) {
    return MiddleC * std::pow(2.0, (note - MiddleCNote) / 12.0);
}

// Being noreturn lets Number and Note end in a catch block without a return value.
[[noreturn]] void Fail(const InstrumentRecipe& recipe, const std::string& what) {
    throw std::invalid_argument("instrument " + recipe.name + ": " + what);
}

// The parameters of one instrument, read with defaults; a parameter the kind
// does not know is an error, so a typing slip in the score cannot go unseen.
class Parameters {
  public:
    // Only a reference is kept, so the recipe must outlive this object.
    explicit Parameters(const InstrumentRecipe& recipe) : recipe_(recipe) {}

    double Number(const std::string& key, double fallback) {
        // Recorded before the lookup, so the key counts as known whether or not the score gives
        // it.
        used_.insert(key);
        const auto it = recipe_.parameters.find(key);
        if (it == recipe_.parameters.end()) return fallback;
        try {
            std::size_t end = 0;
            const double value = std::stod(it->second, &end);
            // stod stops at the first character it cannot use: "12x" leaves end at 2 while the
            // size is 3, so trailing text is refused. It also accepts "inf" and "nan", hence the
            // finite test. The throw lands in the catch below, which gives every failure the same
            // message. Ranges are left to the caller.
            if (end != it->second.size() || !std::isfinite(value)) throw std::invalid_argument("");
            return value;
        } catch (const std::exception&) {
            Fail(recipe_, key + "=" + it->second + " is not a number");
        }
    }
    std::string Word(const std::string& key, const std::string& fallback) {
        used_.insert(key);
        const auto it = recipe_.parameters.find(key);
        return it == recipe_.parameters.end() ? fallback : it->second;
    }
    // The fallback goes through the same parser, so it must be a valid note name too.
    int Note(const std::string& key, const std::string& fallback) {
        try {
            return ParseNoteName(Word(key, fallback));
        } catch (const std::invalid_argument&) {
            Fail(recipe_, key + " is not a note name");
        }
    }
    // Call this only after every read, optional ones included: a key that has not been asked for
    // by then is reported as unknown, even if another kind would accept it.
    void CheckAllUsed() const {
        for (const auto& [key, value] : recipe_.parameters) {
            if (!used_.contains(key))
                Fail(recipe_, "unknown parameter " + key + " for kind " + recipe_.kind);
        }
    }

  private:
    const InstrumentRecipe& recipe_;
    std::set<std::string> used_;
};

// Xorshift noise, seeded from the instrument's name: the same sound on
// every run.
class Noise {
  public:
    // FNV-1a over the bytes of the name, wrapping modulo 2^32. Reading them as unsigned char gives
    // the same hash whether or not plain char is signed. A zero state must be avoided, since
    // xorshift would stay at zero and return -1 for ever. Renaming an instrument changes its
    // noise.
    explicit Noise(const std::string& name) {
        std::uint32_t hash = 2166136261u;
        for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
        state_ = hash == 0 ? 1 : hash;
    }
    // The state never becomes zero, so it runs from 1 to 2^32 - 1 and the result lies strictly
    // between -1 and 1. Each call advances the state, so the order of calls is part of the sound.
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    std::uint32_t state_;
};

class OnePoleLowPass {
  public:
    // For a positive cutoff alpha lies between 0 and 1, so the output moves towards the input
    // without overshooting. 3000 Hz at a rate of 22050 gives 1 - exp(-0.855), about 0.57.
    OnePoleLowPass(double cutoff, double rate)
        : alpha_(1.0 - std::exp(-2.0 * Pi * cutoff / rate)) {}
    // Stores and returns the new output in one step; call it exactly once per sample, in order.
    double operator()(double x) { return y_ += alpha_ * (x - y_); }

  private:
    double alpha_;
    double y_ = 0.0;
};

class OnePoleHighPass {
  public:
    OnePoleHighPass(double cutoff, double rate) : low_(cutoff, rate) {}
    // What the low-pass lets through is taken away from the input, so a constant input settles to
    // zero.
    double operator()(double x) { return x - low_(x); }

  private:
    OnePoleLowPass low_;
};

// Chamberlin state-variable filter; the caller keeps the cutoff below a
// fifth of the rate, where it is stable.
class StateVariableFilter {
  public:
    explicit StateVariableFilter(double q) : damping_(1.0 / q) {}
    // The coefficient is worked out on each call, so the cutoff may move from sample to sample.
    // The order matters: low_ uses the previous band_, high uses the new low_, and band_ is
    // updated last. At the limit of a fifth of the rate, f is 2 sin(pi/5), about 1.18.
    double BandPass(double x, double cutoff, double rate) {
        const double f = 2.0 * std::sin(Pi * cutoff / rate);
        low_ += f * band_;
        const double high = x - low_ - damping_ * band_;
        band_ += f * high;
        return band_;
    }

  private:
    double damping_;
    double low_ = 0.0;
    double band_ = 0.0;
};

// What a renderer returns. The level is free, because Synthesize normalises it, and a loop runs to
// the end of the signal, so only its start is stored.
struct Rendered {
    std::vector<double> signal;
    double rate = 22050.0;
    // Synthesize uses this to derive the C-4 speed: a bell rendered at 22050 Hz on C5 is an octave
    // above C-4, so its speed becomes 22050 / 2 = 11025.
    int baseNote = MiddleCNote;  // the note the signal sounds at its own rate
    bool loop = false;
    std::size_t loopStart = 0;
};

// Rounds up: 0.05 s at 22050 Hz is 1102.5, which becomes 1103 samples.
std::size_t SamplesFor(double seconds, double rate) {
    return static_cast<std::size_t>(std::ceil(seconds * rate));
}

// A sound that has not died away by its end is faded out over its last
// stretch instead of stopping with a click.
void FadeTail(std::vector<double>& signal, double rate, double seconds) {
    // Counts back from the end: i = 0 is the last sample and becomes zero, and the gain rises
    // towards 1 further in. A signal shorter than the fade is ramped over its whole length, and an
    // empty one is left alone.
    const std::size_t length = std::min(signal.size(), SamplesFor(seconds, rate));
    for (std::size_t i = 0; i < length; ++i) {
        signal[signal.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(length);
    }
}

Rendered Kick(const InstrumentRecipe& recipe, Parameters& p) {
    Rendered out;
    const double start = p.Number("pitch", 160.0);
    const double end = p.Number("end", 45.0);
    const double sweep = p.Number("sweep", 0.05);
    const double decay = p.Number("decay", 0.35);
    const double click = p.Number("click", 0.3);
    const double drive = p.Number("drive", 1.5);
    const double rate = out.rate;
    Noise noise(recipe.name);
    OnePoleLowPass clickFilter(3000.0, rate);
    // After five decay times the body is down to exp(-5), about 0.7 percent. The default 0.35 s
    // gives 1.75 s, unless the sample limit cuts it shorter.
    const std::size_t length =
        std::min<std::size_t>(SamplesFor(5.0 * decay, rate), s3m::MaxSampleLength);
    double phase = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        // With the defaults the pitch starts at 160 Hz and has fallen to 45 + 115 / e, about 87
        // Hz, after 0.05 s.
        const double frequency = end + (start - end) * std::exp(-t / sweep);
        // The phase is summed step by step because the frequency moves; multiplying the current
        // frequency by t would give a different pitch curve.
        phase += 2.0 * Pi * frequency / rate;
        // The one-millisecond ramp lets the body start from silence; the click below has no ramp,
        // so it is heard at once.
        const double body = std::sin(phase) * std::exp(-t / decay) * std::min(1.0, t / 0.001);
        const double snap = click * clickFilter(noise.Next()) * std::exp(-t / 0.004);
        // Dividing by tanh(drive) maps an input of 1 back to 1, so drive changes the saturation
        // more than the level.
        out.signal.push_back(std::tanh(drive * (body + snap)) / std::tanh(drive));
    }
    FadeTail(out.signal, rate, 0.05);
    return out;
}

Rendered Snare(const InstrumentRecipe& recipe, Parameters& p) {
    Rendered out;
    const double tone = p.Number("tone", 185.0);
    const double toneDecay = p.Number("tonedecay", 0.08);
    const double noiseLevel = p.Number("noise", 0.8);
    const double decay = p.Number("decay", 0.18);
    const double color = p.Number("color", 1200.0);
    const double rate = out.rate;
    Noise noise(recipe.name);
    OnePoleHighPass high(color, rate);
    OnePoleLowPass low(7000.0, rate);
    // The longer of the two decays sets the length: by default 5 * 0.18 = 0.9 s for the noise
    // against 0.4 s for the tone.
    const std::size_t length = SamplesFor(std::max(5.0 * decay, 5.0 * toneDecay), rate);
    double phase = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        // The pitch starts at 1.6 times the tone, 296 Hz for the default 185, and drops to it with
        // a 12 ms time constant.
        phase += 2.0 * Pi * tone * (1.0 + 0.6 * std::exp(-t / 0.012)) / rate;
        const double body = std::sin(phase) * std::exp(-t / toneDecay);
        // High-pass and low-pass in series leave a band, by default from 1200 to 7000 Hz.
        const double rattle = noiseLevel * low(high(noise.Next())) * std::exp(-t / decay);
        out.signal.push_back((body + rattle) * std::min(1.0, t / 0.0005));
    }
    FadeTail(out.signal, rate, 0.03);
    return out;
}

// Hats and cymbals: six detuned square waves (a metallic cluster) and noise,
// high-passed, with an exponential decay.
Rendered Metal(const InstrumentRecipe& recipe, Parameters& p, double defaultDecay,
               double defaultCutoff, double defaultTone, double rate) {
    Rendered out;
    out.rate = rate;
    const double decay = p.Number("decay", defaultDecay);
    const double cutoff = p.Number("cutoff", defaultCutoff);
    const double tone = p.Number("tone", defaultTone);
    const double pitch = p.Number("pitch", 1.0);
    // Base frequencies in Hz, scaled below by 1.7 and the pitch parameter: at pitch 1 they run
    // from 349 to 1360 Hz.
    constexpr double Cluster[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    Noise noise(recipe.name);
    OnePoleHighPass high1(cutoff, rate);
    OnePoleHighPass high2(cutoff, rate);
    const std::size_t length =
        std::min<std::size_t>(SamplesFor(6.0 * decay + 0.01, rate), s3m::MaxSampleLength);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        double metal = 0.0;
        for (double f : Cluster)
            metal += std::sin(2.0 * Pi * f * 1.7 * pitch * t) >= 0.0 ? 1.0 : -1.0;
        // Six waves of +1 or -1 sum to between -6 and 6, so dividing by 6 puts the cluster on the
        // same scale as the noise before tone blends them.
        const double mix = tone * metal / 6.0 + (1.0 - tone) * noise.Next();
        // Two first-order stages in series double the slope below the cutoff.
        out.signal.push_back(high2(high1(mix)) * std::exp(-t / decay) * std::min(1.0, t / 0.0004));
    }
    // The fade takes a fifth of the sound, at most 0.3 s: a default hat of 0.31 s fades over 0.062
    // s, so a short sound is not mostly fade.
    FadeTail(out.signal, rate, std::min(0.3, 0.2 * static_cast<double>(length) / rate));
    return out;
}

// Fourier amplitude of harmonic h, counted from 1. The triangle's odd harmonics alternate in sign:
// 1, -1/9, 1/25. NaN marks an unknown wave; Tone tests for it with h = 1 before it renders
// anything.
double WaveHarmonic(const std::string& wave, double duty, int h) {
    if (wave == "saw") return 1.0 / h;
    if (wave == "square") return h % 2 == 1 ? 1.0 / h : 0.0;
    if (wave == "pulse") return std::sin(Pi * h * duty) / h;
    if (wave == "triangle") return h % 2 == 1 ? ((h / 2) % 2 == 0 ? 1.0 : -1.0) / (h * h) : 0.0;
    if (wave == "sine") return h == 1 ? 1.0 : 0.0;
    return std::nan("");
}

// Band-limited additive oscillators under a resonant low-pass filter with an
// envelope, and an attack-decay-sustain amplitude. With a sustain the sample
// ends in a loop of `cycles` periods in which every oscillator (the detuned
// voices and the sub octave too) turns a whole number of times, so the loop
// joins without a seam.
Rendered Tone(const InstrumentRecipe& recipe, Parameters& p) {
    Rendered out;
    const std::string wave = p.Word("wave", "saw");
    const double duty = p.Number("duty", 0.5);
    const int voices = static_cast<int>(p.Number("voices", 1));
    const double detune = p.Number("detune", 3.0);
    const double cutoff = p.Number("cutoff", 2000.0);
    const double resonance = p.Number("resonance", 0.0);
    const double envelope = p.Number("env", 0.0);
    const double envelopeDecay = p.Number("envdecay", 0.1);
    const double attack = p.Number("attack", 0.005);
    const double decay = p.Number("decay", 0.3);
    const double sustain = p.Number("sustain", 1.0);
    const double sub = p.Number("sub", 0.0);
    const int period = static_cast<int>(p.Number("period", 64));
    int cycles = static_cast<int>(p.Number("cycles", 512));
    out.baseNote = p.Note("base", "C4");
    if (std::isnan(WaveHarmonic(wave, duty, 1))) Fail(recipe, "unknown wave " + wave);
    if (voices < 1 || voices > 8) Fail(recipe, "voices outside 1..8");
    if (period < 8) Fail(recipe, "period below 8 samples");
    const double fundamental = NoteFrequency(out.baseNote);
    // Tying the rate to the period makes one cycle of the base note exactly `period` samples long,
    // so a whole number of cycles is also a whole number of samples. C4 with 64 samples gives
    // about 16744 Hz.
    out.rate = fundamental * period;
    if (out.rate > 48000.0) Fail(recipe, "rate above 48000 Hz: lower the period");

    // The head is the part before the loop. It must outlast both the amplitude decay and, below,
    // the filter envelope, since both are held still inside the loop.
    std::size_t head = SamplesFor(attack + 5.0 * decay, out.rate);
    if (envelope > 0.0) head = std::max(head, SamplesFor(5.0 * envelopeDecay, out.rate));
    std::size_t length = 0;
    if (sustain > 0.0) {
        // Must come before the subtraction below, which is unsigned and would wrap round if the
        // head were longer than the limit.
        if (head >= s3m::MaxSampleLength)
            Fail(recipe, "attack and decay too long for a looped sample");
        // The requested cycle count is an upper bound, cut to what fits after the head.
        cycles = std::min(cycles, static_cast<int>((s3m::MaxSampleLength - head) / period));
        cycles -= cycles % 2;  // the sub octave needs an even count
        if (cycles < 16) Fail(recipe, "no room for a loop: shorten the attack or decay");
        length = head + static_cast<std::size_t>(cycles) * period;
        out.loop = true;
        out.loopStart = head;
    } else {
        length =
            std::min<std::size_t>(SamplesFor(attack + 6.0 * decay, out.rate), s3m::MaxSampleLength);
        // Without a loop the count only sets the grid for detuning, and the score's value is not
        // used. One extra turn in 512 is about 3.4 cents, so the default detune of 3 is about 10
        // cents.
        cycles = 512;
    }
    const double loopLength = static_cast<double>(cycles) * period;

    // Cycles of each voice per loop: spread evenly over -detune..+detune.
    std::vector<double> voiceCycles;
    for (int v = 0; v < voices; ++v) {
        // Three voices get -1, 0 and 1, so with detune 3 and 512 cycles they turn 509, 512 and 515
        // times. A single voice is handled apart to avoid dividing by zero.
        const double spread = voices == 1 ? 0.0 : 2.0 * v / (voices - 1) - 1.0;
        // Rounding to whole turns is what closes the loop; a fractional detune would leave a jump
        // in phase at the seam.
        voiceCycles.push_back(cycles + std::round(detune * spread));
    }
    // The middle voice leads and the detuned ones are softer, so their
    // beating colours the tone without ever cancelling it.
    std::vector<double> weights;
    double weightSum = 0.0;
    for (int v = 0; v < voices; ++v) {
        // With an even number of voices there is no exact middle and the upper of the two central
        // ones leads: index 1 out of 2.
        weights.push_back(v == voices / 2 ? 1.0 : 0.6);
        weightSum += weights.back();
    }
    // Harmonics stop at 0.45 of the rate, short of the half where they would fold back. At 64
    // samples per cycle an undetuned voice keeps 28 of them.
    const double nyquist = 0.45 * out.rate;
    // Gain only, with no filter state, so it can be applied to each harmonic directly. Without
    // resonance it is 0.71 at the cutoff and 0.24 an octave above; resonance adds a narrow bump
    // around the cutoff, and a value of 1 doubles the gain there.
    auto filter = [&](double frequency, double fc) {
        const double x = frequency / fc;
        const double peak = 1.0 + resonance * std::exp(-std::pow((x - 1.0) / 0.25, 2.0));
        return peak / std::sqrt(1.0 + x * x * x * x);
    };
    constexpr std::size_t Block = 32;  // filter gains are refreshed per block
    std::vector<std::vector<double>> gains(voices);
    out.signal.assign(length, 0.0);
    for (std::size_t n = 0; n < length; ++n) {
        // Time stands still once the loop begins, so the envelopes have the same value at both
        // ends of it.
        const std::size_t at = out.loop ? std::min(n, head) : n;
        const double t = static_cast<double>(at) / out.rate;
        // In a looped sound the last refresh falls on the last multiple of 32 not beyond the head.
        // From there the gains stay fixed, so the timbre at the loop's end matches its start.
        if (n % Block == 0 && (n <= head || !out.loop || gains[0].empty())) {
            const double fc = cutoff + envelope * std::exp(-t / envelopeDecay);
            for (int v = 0; v < voices; ++v) {
                // Turns per loop divided by the loop's length in seconds: the voice's own
                // frequency, detuning included.
                const double f0 = voiceCycles[v] / loopLength * out.rate;
                gains[v].clear();
                for (int h = 1; h * f0 < nyquist; ++h)
                    gains[v].push_back(WaveHarmonic(wave, duty, h) * filter(h * f0, fc));
            }
        }
        double value = 0.0;
        for (int v = 0; v < voices; ++v) {
            // Computed from n rather than accumulated, so no rounding error builds up and one loop
            // length later the angle has grown by whole turns. The offset of 0.7 per voice keeps
            // the voices from starting in step.
            const double theta =
                2.0 * Pi * voiceCycles[v] * static_cast<double>(n) / loopLength + 0.7 * v;
            // sin(h theta) by the Chebyshev recurrence.
            const double twoCos = 2.0 * std::cos(theta);
            // Starts from sin(0) = 0 and sin(theta); each step gives sin((h+1) theta) = 2
            // cos(theta) sin(h theta) - sin((h-1) theta). One sine and one cosine therefore serve
            // all harmonics of a voice.
            double previous = 0.0;
            double current = std::sin(theta);
            for (double gain : gains[v]) {
                value += weights[v] * gain * current;
                const double next = twoCos * current - previous;
                previous = current;
                current = next;
            }
        }
        // Dividing by the weights keeps the level comparable for any number of voices. The sub
        // octave is added afterwards, so its level is relative to the finished mix.
        value /= weightSum;
        value += sub * std::sin(2.0 * Pi * (cycles / 2) * static_cast<double>(n) / loopLength);
        // The lower bound on the attack avoids a division by zero when it is 0.
        double amplitude = std::min(1.0, t / std::max(attack, 1e-4));
        if (t > attack) amplitude = sustain + (1.0 - sustain) * std::exp(-(t - attack) / decay);
        // Drops the small remainder of the decay: with sustain 0.5 and no filter envelope, the
        // level at the head is about 0.503 and steps to exactly 0.5, the value it must also have
        // at the loop's end.
        if (out.loop && n >= head) amplitude = sustain;
        out.signal[n] = value * amplitude;
    }
    // A looped sound must not be faded, as its end runs straight on into the loop start.
    if (!out.loop) FadeTail(out.signal, out.rate, 0.05);
    return out;
}

// Two-operator FM: a carrier at the base note and a modulator at `ratio`
// times it whose index fades, so the strike is bright and the tail pure.
Rendered Bell(Parameters& p) {
    Rendered out;
    out.rate = 22050.0;
    out.baseNote = p.Note("base", "C5");
    const double ratio = p.Number("ratio", 3.5);
    const double index = p.Number("index", 2.5);
    const double indexDecay = p.Number("indexdecay", 0.6);
    const double decay = p.Number("decay", 1.5);
    const double attack = p.Number("attack", 0.002);
    const double f = NoteFrequency(out.baseNote);
    // If the limit cuts the sound before its decay is over, the fade at the end still brings it to
    // zero.
    const std::size_t length =
        std::min<std::size_t>(SamplesFor(5.0 * decay, out.rate), s3m::MaxSampleLength);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / out.rate;
        // The modulator is added to the carrier's phase, in radians. By default it runs at 3.5 *
        // 523.25, about 1831 Hz, and its index falls from 2.5 to about 0.92 after 0.6 s.
        const double modulator =
            index * std::exp(-t / indexDecay) * std::sin(2.0 * Pi * f * ratio * t);
        const double amplitude = std::min(1.0, t / attack) * std::exp(-t / decay);
        out.signal.push_back(amplitude * std::sin(2.0 * Pi * f * t + modulator));
    }
    FadeTail(out.signal, out.rate, 0.3);
    return out;
}

// Band-passed noise that swells in and then holds in a loop whose end is
// cross-faded into what precedes its start.
Rendered NoisePad(const InstrumentRecipe& recipe, Parameters& p) {
    Rendered out;
    out.rate = 22050.0;
    const double low = p.Number("low", 200.0);
    const double high = p.Number("high", 2000.0);
    const double attack = p.Number("attack", 0.5);
    const double seconds = p.Number("length", 2.5);
    const double fade = 0.3;
    Noise noise(recipe.name);
    OnePoleHighPass highPass1(low, out.rate);
    OnePoleHighPass highPass2(low, out.rate);
    OnePoleLowPass lowPass1(high, out.rate);
    OnePoleLowPass lowPass2(high, out.rate);
    const std::size_t length =
        std::min<std::size_t>(SamplesFor(seconds, out.rate), s3m::MaxSampleLength);
    const std::size_t fadeLength = SamplesFor(fade, out.rate);
    // The cross-fade reads the stretch just before the loop start, so the loop begins one fade
    // length after the attack. By default that is 11025 + 6615 = sample 17640.
    const std::size_t loopStart = SamplesFor(attack, out.rate) + fadeLength;
    // Leaves at least one fade length of plain loop before the cross-faded end, so the two
    // stretches cannot overlap.
    if (loopStart + 2 * fadeLength > length) Fail(recipe, "too short for its attack and loop");
    std::vector<double> raw;
    for (std::size_t n = 0; n < length; ++n)
        raw.push_back(lowPass2(lowPass1(highPass2(highPass1(noise.Next())))));
    out.signal = raw;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / out.rate;
        if (t < attack) out.signal[n] *= t / attack;
    }
    // Cosine and sine keep the summed power constant, which suits two unrelated stretches of
    // noise; a linear fade would dip in the middle. The last step reads mostly raw[loopStart - 1],
    // whose natural successor is the loop's first sample, so the jump back continues the same
    // noise.
    for (std::size_t i = 0; i < fadeLength; ++i) {
        const double w = static_cast<double>(i) / static_cast<double>(fadeLength);
        const std::size_t at = length - fadeLength + i;
        out.signal[at] = raw[at] * std::cos(0.5 * Pi * w) +
                         raw[loopStart - fadeLength + i] * std::sin(0.5 * Pi * w);
    }
    out.loop = true;
    out.loopStart = loopStart;
    return out;
}

// Noise through a resonant band-pass whose centre climbs exponentially from
// `from` to `to` Hz while the level swells: the build-up into a new section.
Rendered Riser(const InstrumentRecipe& recipe, Parameters& p) {
    Rendered out;
    out.rate = 16000.0;
    const double from = p.Number("from", 150.0);
    const double to = p.Number("to", 3000.0);
    const double seconds = p.Number("length", 3.84);
    const double q = p.Number("q", 4.0);
    // The upper bound is the filter's limit, a fifth of 16000 Hz. `from` must be positive because
    // the sweep divides by it.
    if (to > 0.2 * out.rate || from <= 0.0) Fail(recipe, "sweep outside 0..3200 Hz");
    Noise noise(recipe.name);
    StateVariableFilter filter(q);
    const std::size_t length =
        std::min<std::size_t>(SamplesFor(seconds, out.rate), s3m::MaxSampleLength);
    for (std::size_t n = 0; n < length; ++n) {
        // Measured against the real length, so a riser cut by the sample limit still makes its
        // whole sweep.
        const double x = static_cast<double>(n) / static_cast<double>(length);
        // Equal times cover equal intervals: halfway from 150 to 3000 Hz the centre is 150 *
        // sqrt(20), about 671 Hz, where the level factor has reached 0.29.
        const double centre = from * std::pow(to / from, x);
        out.signal.push_back(filter.BandPass(noise.Next(), centre, out.rate) *
                             (0.05 + 0.95 * x * x));
    }
    FadeTail(out.signal, out.rate, 0.01);
    return out;
}

// Keeps the first eight letters and digits in upper case: "Bass Drum 01" becomes BASSDRUM.SMP.
// Different names can give the same file name, and one without letters or digits gives just
// ".SMP".
std::string DosName(const std::string& name) {
    std::string base;
    for (char c : name) {
        if (base.size() == 8) break;
        if (std::isalnum(static_cast<unsigned char>(c)))
            base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return base + ".SMP";
}

}  // namespace

int ParseNoteName(const std::string& text) {
    // Indexed from A, but octaves count from C, hence A at 9 and C at 0.
    static constexpr int Semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.size() < 2 || text.size() > 3 || text[0] < 'A' || text[0] > 'G') {
        throw std::invalid_argument("not a note name: " + text);
    }
    int semitone = Semitones[text[0] - 'A'];
    std::size_t at = 1;
    if (text.size() == 3) {
        if (text[1] == '#')
            semitone += 1;
        else if (text[1] == 'b')
            semitone -= 1;
        else
            throw std::invalid_argument("not a note name: " + text);
        at = 2;
    }
    if (text[at] < '0' || text[at] > '9') throw std::invalid_argument("not a note name: " + text);
    // "Bb3" is 3 * 12 + 11 - 1 = 46. Accidentals may cross the octave: "B#4" gives 60, the same as
    // "C5", and "Cb0" gives -1.
    return (text[at] - '0') * 12 + semitone;
}

s3m::Sample Synthesize(const InstrumentRecipe& recipe) {
    Parameters p(recipe);
    Rendered sound;
    if (recipe.kind == "kick")
        sound = Kick(recipe, p);
    else if (recipe.kind == "snare")
        sound = Snare(recipe, p);
    else if (recipe.kind == "hat")
        sound = Metal(recipe, p, 0.05, 7000.0, 0.5, 32000.0);
    else if (recipe.kind == "crash")
        sound = Metal(recipe, p, 1.0, 3500.0, 0.3, 22050.0);
    else if (recipe.kind == "tone")
        sound = Tone(recipe, p);
    else if (recipe.kind == "bell")
        sound = Bell(p);
    else if (recipe.kind == "noise")
        sound = NoisePad(recipe, p);
    else if (recipe.kind == "riser")
        sound = Riser(recipe, p);
    else
        Fail(recipe, "unknown kind " + recipe.kind);
    // Common to all kinds, so it is read here, and before CheckAllUsed, which would otherwise
    // reject it as unknown.
    const double volume = p.Number("volume", 64.0);
    p.CheckAllUsed();
    if (volume < 0.0 || volume > 64.0) Fail(recipe, "volume outside 0..64");
    // Leaves room for the terminating zero in the 28-byte name field of an S3M sample.
    if (recipe.name.size() > 27) Fail(recipe, "name longer than 27 characters");

    double peak = 0.0;
    for (double v : sound.signal) peak = std::max(peak, std::abs(v));
    // The loudest sample lands 126 steps from the centre, so bytes stay within 2..254. A silent
    // signal gets scale 0 instead of a division by zero and becomes all 128, the unsigned
    // midpoint.
    const double scale = peak > 0.0 ? 126.0 / peak : 0.0;

    s3m::Sample sample;
    sample.name = recipe.name;
    sample.fileName = DosName(recipe.name);
    for (double v : sound.signal) {
        sample.data.push_back(
            static_cast<std::uint8_t>(128 + static_cast<int>(std::lround(v * scale))));
    }
    sample.loop = sound.loop;
    sample.loopStart = sound.loop ? static_cast<std::uint32_t>(sound.loopStart) : 0;
    // One past the last sample, so the loop takes in everything from its start to the end.
    sample.loopEnd = sound.loop ? static_cast<std::uint32_t>(sample.data.size()) : 0;
    sample.volume = static_cast<std::uint8_t>(std::lround(volume));
    // The signal sounds at `baseNote` when played at `rate`; C-4 is then
    // that many semitones higher or lower.
    sample.c4Speed = static_cast<std::uint32_t>(
        std::lround(sound.rate * std::pow(2.0, (MiddleCNote - sound.baseNote) / 12.0)));
    return sample;
}

}  // namespace qelth::tools::compose
