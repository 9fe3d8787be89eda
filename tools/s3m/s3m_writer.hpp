// A Scream Tracker 3 module in memory, and the writer that turns it into the
// bytes of an .s3m file: header, order list, parapointers, sample headers,
// packed patterns and 8-bit unsigned sample data.
//
// The file looks like one saved by Scream Tracker 3.20 with the Sound Blaster
// driver, so players apply ST3's own playback rules to it: version word
// 0x1320, unsigned samples, ultra-click removal set, a GUS address of 1 on
// every sample and "SCRS" on every sample header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelth::tools::s3m {

inline constexpr int RowsPerPattern = 64;
inline constexpr int MaxChannels = 32;
inline constexpr int MaxOrders = 255;
inline constexpr int MaxPatterns = 100;
inline constexpr int MaxSamples = 99;
// ST3 keeps a sample in one 64000-byte segment.
inline constexpr std::size_t MaxSampleLength = 64000;

// Note byte: octave in the high nibble, semitone (0 = C .. 11 = B) in the low.
inline constexpr std::uint8_t NoNote = 255;
inline constexpr std::uint8_t NoteCut = 254;  // "^^": stops the channel's sample
inline constexpr std::uint8_t NoVolume = 255;

constexpr std::uint8_t Note(int octave, int semitone) {
    return static_cast<std::uint8_t>((octave << 4) | semitone);
}
// Effect number of a command letter: 'A' (set speed) is 1 .. 'Z' is 26.
constexpr std::uint8_t Effect(char letter) {
    return static_cast<std::uint8_t>(letter - '@');
}

struct Cell {
    std::uint8_t note = NoNote;      // Note(), NoNote or NoteCut
    std::uint8_t instrument = 0;     // 1..99, 0 = none
    std::uint8_t volume = NoVolume;  // 0..64, NoVolume = none
    std::uint8_t effect = 0;         // Effect('A'..'Z'), 0 = none
    std::uint8_t parameter = 0;
    bool Empty() const {
        return note == NoNote && instrument == 0 && volume == NoVolume && effect == 0;
    }
};

// 64 rows of up to 32 channels. Cells of channels the module does not have
// must stay empty.
struct Pattern {
    std::array<std::array<Cell, MaxChannels>, RowsPerPattern> rows{};
    Cell& At(int row, int channel) { return rows.at(row).at(channel); }
    const Cell& At(int row, int channel) const { return rows.at(row).at(channel); }
};

struct Channel {
    // ST3 channel setting: 0..7 left PCM L1..L8, 8..15 right PCM R1..R8,
    // 16..31 AdLib; +128 turns the channel off.
    std::uint8_t setting = 0;
    // Pan position 0 (left) .. 15 (right); written only when some channel
    // has one (the header's panning table).
    std::optional<std::uint8_t> pan;
};

// `count` PCM channels alternating left and right: L1, R1, L2, R2, ...
// More than 16 repeat the settings (players count them all the same).
std::vector<Channel> StereoChannels(int count);

struct Sample {
    std::string name;                // at most 27 characters
    std::string fileName;            // DOS name, at most 12 characters
    std::vector<std::uint8_t> data;  // 8-bit unsigned, 128 is silence
    bool loop = false;
    std::uint32_t loopStart = 0;   // first sample of the loop
    std::uint32_t loopEnd = 0;     // one past the last sample of the loop
    std::uint8_t volume = 64;      // default volume 0..64
    std::uint32_t c4Speed = 8363;  // playback rate of note C-4, Hz
};

struct Module {
    std::string title;                // at most 27 characters
    std::uint8_t initialSpeed = 6;    // ticks per row
    std::uint8_t initialTempo = 125;  // BPM: 2 * tempo / 5 ticks per second
    std::uint8_t globalVolume = 64;   // 0..64; 0 is silence
    std::uint8_t masterVolume = 48;   // 16..127, the mixing level
    bool stereo = true;               // master volume bit 7
    std::uint8_t ultraClickRemoval = 16;
    std::vector<Channel> channels;     // at most 32
    std::vector<std::uint8_t> orders;  // pattern indices; 254 is a skip marker
    std::vector<Pattern> patterns;     // at most 100
    std::vector<Sample> samples;       // at most 99; instrument n is samples[n - 1]
};

// The file bytes. Throws std::invalid_argument when the module cannot be
// stored as S3M (too many channels, patterns, samples or orders, a name too
// long, an order naming a missing pattern, a note, volume or loop out of
// range, a cell on a channel the module does not have, a sample over 64000
// bytes).
std::vector<std::uint8_t> WriteS3m(const Module& module);

}  // namespace qelth::tools::s3m
