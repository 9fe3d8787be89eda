// Instruments for the song, synthesised from a handful of parameters:
// drums from swept sines, noise and metallic square clusters, tones from
// band-limited additive oscillators under a low-pass filter and an
// attack-decay-sustain envelope, bells by FM, pads of filtered noise, and a
// noise riser. Everything is deterministic: the noise comes from a fixed
// generator and the maths from the C++ library only.
#pragma once

#include <map>
#include <string>

#include "tools/s3m/s3m_writer.hpp"

namespace qelth::tools::compose {

// One instrument of the score: its name, its kind ("kick", "snare", "hat",
// "crash", "tone", "bell", "noise", "riser") and the parameters given for it
// (numbers, or a note name for "base", or a word for "wave").
struct InstrumentRecipe {
    std::string name;
    std::string kind;
    std::map<std::string, std::string> parameters;
};

// The 8-bit sample, tuned so that note C-4 sounds as middle C (drums and
// noises: at their natural pitch). Throws std::invalid_argument for an
// unknown kind, an unknown or malformed parameter, or a sound that does not
// fit in one sample.
s3m::Sample Synthesize(const InstrumentRecipe& recipe);

// Semitone number of a note name such as "C4", "F#2" or "Bb3", counted from
// C-0 = 0; throws std::invalid_argument when `text` is not one.
int ParseNoteName(const std::string& text);

}  // namespace qelth::tools::compose
