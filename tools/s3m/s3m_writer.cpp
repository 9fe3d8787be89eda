/*
 * Checks a Module and lays it out as the bytes of an S3M file. WriteS3m runs Validate first, then
 * appends header, orders, pointer tables, sample headers, patterns and sample data to one Bytes
 * buffer. Pointers are written as zeros and patched once the block they refer to has been placed
 * on a 16-byte boundary. Problems surface through Fail as exceptions, so a caller gets either a
 * complete file or none.
 */
#include "tools/s3m/s3m_writer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace qelth::tools::s3m {
namespace {

constexpr std::uint16_t TrackerVersion = 0x1320;  // Scream Tracker 3.20
constexpr std::uint16_t UnsignedSamples = 2;
constexpr std::uint8_t PanningTablePresent = 252;
constexpr std::uint8_t UnusedChannel = 255;
constexpr std::uint8_t EndOfOrders = 255;
constexpr std::uint8_t SkipOrder = 254;
// Sound Blaster saves leave 1 in the GUS address of each sample; players tell
// an ST3 file saved with the SB driver by it.
constexpr std::uint16_t SbGusAddress = 1;

// Does not return, so code after a failed check can rely on the condition it tested.
void Fail(const std::string& what) {
    throw std::invalid_argument("S3M writer: " + what);
}

// A growing byte buffer that stores numbers low byte first. Appending calls move the end, while
// the Patch calls overwrite bytes that already exist and throw if the position is out of range.
// Take moves the contents out, so it belongs at the end of a buffer's use.
class Bytes {
  public:
    std::size_t Size() const { return data_.size(); }
    void Byte(std::uint8_t value) { data_.push_back(value); }
    void Word(std::uint16_t value) {
        Byte(static_cast<std::uint8_t>(value & 0xFF));
        Byte(static_cast<std::uint8_t>(value >> 8));
    }
    void Dword(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    // `text` in a field of `width` bytes, padded with 0.
    void Text(std::string_view text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            Byte(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    void Raw(const std::vector<std::uint8_t>& bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }
    void Zeros(std::size_t count) { data_.insert(data_.end(), count, 0); }
    // Pads with 0 to the next 16-byte paragraph and returns its number.
    std::uint32_t AlignToParagraph() {
        // The outer modulo keeps an aligned buffer from gaining 16 extra bytes. A size of 20 gets
        // 12 zeros, reaches 32 and returns paragraph 2.
        Zeros((16 - data_.size() % 16) % 16);
        return static_cast<std::uint32_t>(data_.size() / 16);
    }
    void PatchWord(std::size_t at, std::uint16_t value) {
        data_.at(at) = static_cast<std::uint8_t>(value & 0xFF);
        data_.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
    }
    void PatchByte(std::size_t at, std::uint8_t value) { data_.at(at) = value; }
    std::vector<std::uint8_t> Take() { return std::move(data_); }

  private:
    std::vector<std::uint8_t> data_;
};

// Stops at the first broken rule. The narrowing casts and fixed-width fields in WriteS3m and
// PackPattern depend on these limits, so loosening one means checking the field it ends up in.
void Validate(const Module& module) {
    // The title field has 28 bytes, so 27 characters leave room for a closing zero.
    if (module.title.size() > 27) Fail("title longer than 27 characters");
    if (module.channels.empty() || module.channels.size() > MaxChannels)
        Fail("needs 1..32 channels");
    if (module.patterns.size() > MaxPatterns) Fail("more than 100 patterns");
    if (module.samples.size() > MaxSamples) Fail("more than 99 samples");
    if (module.orders.empty() || module.orders.size() > MaxOrders) Fail("needs 1..255 orders");
    if (module.globalVolume > 64) Fail("global volume above 64");
    if (module.masterVolume < 16 || module.masterVolume > 127)
        Fail("master volume outside 16..127");
    if (module.initialSpeed == 0 || module.initialSpeed == 255) Fail("speed outside 1..254");
    if (module.initialTempo < 33) Fail("tempo below 33");
    for (const Channel& channel : module.channels) {
        if (channel.setting == UnusedChannel) Fail("channel setting 255 marks an unused channel");
        if (channel.pan && *channel.pan > 15) Fail("pan outside 0..15");
    }
    for (std::uint8_t order : module.orders) {
        if (order == EndOfOrders) Fail("order 255 ends the list; leave it to the writer");
        // With at most 100 patterns, a real index cannot collide with the markers 254 and 255.
        if (order != SkipOrder && order >= module.patterns.size())
            Fail("order names a missing pattern");
    }
    const int channels = static_cast<int>(module.channels.size());
    for (const Pattern& pattern : module.patterns) {
        for (int row = 0; row < RowsPerPattern; ++row) {
            // Scans all 32 columns, not just the module's own, so that stray cells beyond the last
            // channel are found.
            for (int channel = 0; channel < MaxChannels; ++channel) {
                const Cell& cell = pattern.At(row, channel);
                if (cell.Empty()) continue;
                if (channel >= channels) Fail("cell on a channel the module does not have");
                // The two markers are exempted first because their nibbles would fail the range
                // test. Of ordinary notes, 0x4B (octave 4, semitone 11) passes and 0x4C does not.
                if (cell.note != NoNote && cell.note != NoteCut &&
                    ((cell.note & 0x0F) > 11 || (cell.note >> 4) > 9)) {
                    Fail("note outside octaves 0..9 or semitones 0..11");
                }
                // Instruments count from 1, so a number equal to the sample count is still valid,
                // and 0 passes as none.
                if (cell.instrument > module.samples.size()) Fail("cell names a missing sample");
                if (cell.volume != NoVolume && cell.volume > 64) Fail("cell volume above 64");
                if (cell.effect > 26) Fail("effect beyond 'Z'");
            }
        }
    }
    for (const Sample& sample : module.samples) {
        if (sample.name.size() > 27) Fail("sample name longer than 27 characters");
        if (sample.fileName.size() > 12) Fail("sample file name longer than 12 characters");
        if (sample.data.size() > MaxSampleLength) Fail("sample longer than 64000 bytes");
        if (sample.volume > 64) Fail("sample volume above 64");
        if (sample.c4Speed == 0) Fail("sample C-4 speed 0");
        if (sample.loop &&
            (sample.loopStart >= sample.loopEnd || sample.loopEnd > sample.data.size())) {
            Fail("sample loop outside the sample data");
        }
    }
}

// Pattern data as ST3 packs it: per row, one entry per used channel (a byte
// of channel number and flags, then note and instrument, volume, effect and
// parameter as the flags say), and a 0 byte closing the row. The leading
// length word counts the whole block, itself included.
std::vector<std::uint8_t> PackPattern(const Pattern& pattern) {
    Bytes packed;
    // Holds the place of the length word, which is known only after the last row.
    packed.Word(0);
    for (int row = 0; row < RowsPerPattern; ++row) {
        for (int channel = 0; channel < MaxChannels; ++channel) {
            const Cell& cell = pattern.At(row, channel);
            // A cell with nothing but a parameter counts as empty, so that parameter is not
            // stored.
            if (cell.Empty()) continue;
            const bool noteOrInstrument = cell.note != NoNote || cell.instrument != 0;
            const bool volume = cell.volume != NoVolume;
            const bool effect = cell.effect != 0;
            // The channel takes the low five bits and the flags the top three. A non-empty cell
            // sets at least one flag, so this byte cannot be mistaken for the 0 that closes a row.
            // Channel 3 with a note and a volume gives 0x63, followed by note, instrument and
            // volume.
            packed.Byte(static_cast<std::uint8_t>(channel | (noteOrInstrument ? 0x20 : 0) |
                                                  (volume ? 0x40 : 0) | (effect ? 0x80 : 0)));
            // Note and instrument share one flag and are stored together; an instrument alone is
            // preceded by the note byte 255.
            if (noteOrInstrument) {
                packed.Byte(cell.note);
                packed.Byte(cell.instrument);
            }
            if (volume) packed.Byte(cell.volume);
            if (effect) {
                packed.Byte(cell.effect);
                packed.Byte(cell.parameter);
            }
        }
        packed.Byte(0);
    }
    std::vector<std::uint8_t> bytes = packed.Take();
    // Fits 16 bits even when full: 32 entries of 6 bytes plus the closing 0, times 64 rows, plus
    // 2, is 12354.
    const auto length = static_cast<std::uint16_t>(bytes.size());
    bytes[0] = static_cast<std::uint8_t>(length & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(length >> 8);
    return bytes;
}

// Narrows a paragraph number for the 16-bit pointer tables. The highest one, 0xFFFF, stands for
// byte offset 1048560.
std::uint16_t Paragraph16(std::uint32_t paragraph) {
    if (paragraph > 0xFFFF) Fail("headers and patterns beyond the first megabyte");
    return static_cast<std::uint16_t>(paragraph);
}

}  // namespace

std::vector<Channel> StereoChannels(int count) {
    std::vector<Channel> channels;
    for (int i = 0; i < count; ++i) {
        // Channels 0, 1, 2, 3 get settings 0, 8, 1, 9. The modulo starts over at channel 16, which
        // gets 0 again.
        const int pair = (i / 2) % 8;
        channels.push_back(Channel{static_cast<std::uint8_t>(i % 2 == 0 ? pair : 8 + pair), {}});
    }
    return channels;
}

std::vector<std::uint8_t> WriteS3m(const Module& module) {
    // Must come first: the casts below would silently cut off values that are out of range.
    Validate(module);

    // The order list ends with 255 and has an even length, as ST3 keeps it.
    std::vector<std::uint8_t> orders = module.orders;
    orders.push_back(EndOfOrders);
    // Three orders plus the end marker make 4 bytes; four orders make 5 and get a second marker.
    // The count in the header includes these markers.
    if (orders.size() % 2 != 0) orders.push_back(EndOfOrders);
    // One channel with a pan position is enough to write the table for all 32 channels.
    const bool panningTable = std::any_of(module.channels.begin(), module.channels.end(),
                                          [](const Channel& c) { return c.pan.has_value(); });

    Bytes out;
    out.Text(module.title, 28);
    out.Byte(0x1A);
    out.Byte(16);  // file type: ST3 module
    out.Word(0);
    out.Word(static_cast<std::uint16_t>(orders.size()));
    out.Word(static_cast<std::uint16_t>(module.samples.size()));
    out.Word(static_cast<std::uint16_t>(module.patterns.size()));
    out.Word(0);  // flags
    out.Word(TrackerVersion);
    out.Word(UnsignedSamples);
    out.Text("SCRM", 4);
    out.Byte(module.globalVolume);
    out.Byte(module.initialSpeed);
    out.Byte(module.initialTempo);
    // The volume is at most 127, which leaves bit 7 free for the stereo flag.
    out.Byte(static_cast<std::uint8_t>(module.masterVolume | (module.stereo ? 0x80 : 0)));
    out.Byte(module.ultraClickRemoval);
    // Must agree with the condition that writes the table below, as this byte is what announces
    // it.
    out.Byte(panningTable ? PanningTablePresent : 0);
    out.Zeros(8);
    out.Word(0);  // no special data
    for (int i = 0; i < MaxChannels; ++i) {
        // These 32 settings end the fixed header at 96 bytes, where the order list begins.
        out.Byte(i < static_cast<int>(module.channels.size()) ? module.channels[i].setting
                                                              : UnusedChannel);
    }
    out.Raw(orders);

    // Parapointers: filled in once the blocks they point to are placed.
    const std::size_t samplePointers = out.Size();
    out.Zeros(2 * module.samples.size());
    const std::size_t patternPointers = out.Size();
    out.Zeros(2 * module.patterns.size());
    if (panningTable) {
        for (int i = 0; i < MaxChannels; ++i) {
            const bool has = i < static_cast<int>(module.channels.size()) && module.channels[i].pan;
            // Bit 0x20 marks an entry as set, so pan 7 is stored as 0x27. A channel without a pan
            // gets 0, distinct from an explicit pan 0, which is 0x20.
            out.Byte(has ? static_cast<std::uint8_t>(0x20 | *module.channels[i].pan) : 0);
        }
    }

    std::vector<std::size_t> sampleHeaders;
    for (std::size_t i = 0; i < module.samples.size(); ++i) {
        const Sample& sample = module.samples[i];
        const std::uint32_t paragraph = out.AlignToParagraph();
        out.PatchWord(samplePointers + 2 * i, Paragraph16(paragraph));
        // Remembered because the data pointer inside this header can be filled in only after all
        // headers and patterns are placed.
        sampleHeaders.push_back(out.Size());
        out.Byte(1);  // PCM sample
        out.Text(sample.fileName, 12);
        out.Zeros(3);  // data pointer, patched below
        out.Dword(static_cast<std::uint32_t>(sample.data.size()));
        // Loop bounds of a sample that does not loop are not validated, so zeros are written
        // instead.
        out.Dword(sample.loop ? sample.loopStart : 0);
        out.Dword(sample.loop ? sample.loopEnd : 0);
        out.Byte(sample.volume);
        out.Byte(0);
        out.Byte(0);  // not packed
        out.Byte(sample.loop ? 1 : 0);
        out.Dword(sample.c4Speed);
        out.Zeros(4);
        out.Word(SbGusAddress);
        out.Word(0);
        out.Dword(0);
        out.Text(sample.name, 28);
        out.Text("SCRS", 4);
    }

    for (std::size_t i = 0; i < module.patterns.size(); ++i) {
        const std::uint32_t paragraph = out.AlignToParagraph();
        // Aligning comes before patching and appending, so the pointer names the paragraph where
        // the pattern's length word lands.
        out.PatchWord(patternPointers + 2 * i, Paragraph16(paragraph));
        out.Raw(PackPattern(module.patterns[i]));
    }

    // Sample data goes last because its pointers have 24 bits. Placed earlier, large samples could
    // push headers or patterns past the reach of their 16-bit pointers.
    for (std::size_t i = 0; i < module.samples.size(); ++i) {
        const std::uint32_t paragraph = out.AlignToParagraph();
        if (paragraph > 0xFFFFFF) Fail("sample data beyond 256 megabytes");
        // Offset 0x0D follows the type byte and the 12-byte file name. The pointer's high byte
        // comes first, then the low word in little-endian order: paragraph 0x012345 is stored as
        // 01 45 23.
        out.PatchByte(sampleHeaders[i] + 0x0D, static_cast<std::uint8_t>(paragraph >> 16));
        out.PatchWord(sampleHeaders[i] + 0x0E, static_cast<std::uint16_t>(paragraph & 0xFFFF));
        out.Raw(module.samples[i].data);
    }
    // Pads the end of the file to a whole paragraph; the returned number is not needed.
    out.AlignToParagraph();
    return out.Take();
}

}  // namespace qelth::tools::s3m
