// The S3M writer: what it writes must load in libopenmpt exactly as modelled,
// with no loader complaints, and look like a Scream Tracker 3.20 file.
#include "tools/s3m/s3m_writer.hpp"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "music/module_player.hpp"

namespace qelth::testing {
namespace {

namespace s3m = tools::s3m;

// S3M stores its numbers low byte first, so the bytes 0x20 0x13 read as 0x1320. at() throws past
// the end, so a file cut short fails the test instead of reading stray memory.
std::uint16_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}
// The low word comes first. The high word is widened to 32 unsigned bits before the shift; as a
// plain int, a word of 0x8000 or more would be shifted into the sign bit.
std::uint32_t DwordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return WordAt(bytes, at) | (static_cast<std::uint32_t>(WordAt(bytes, at + 2)) << 16);
}

// A short decaying square wave: audible, looped over its last half.
s3m::Sample SquareSample(std::string name, std::size_t length) {
    s3m::Sample sample;
    sample.name = std::move(name);
    sample.fileName = "SQUARE.SMP";
    for (std::size_t i = 0; i < length; ++i) {
        // Sixteen bytes high, then sixteen low, so one period is 32 bytes. The data is unsigned
        // with silence at 128, and 200 and 56 lie 72 either side of it, so the wave has no
        // constant offset.
        sample.data.push_back(static_cast<std::uint8_t>((i / 16) % 2 == 0 ? 200 : 56));
    }
    sample.loop = true;
    sample.loopStart = static_cast<std::uint32_t>(length / 2);
    // The loop end is exclusive: it may equal the length, while one more is refused (see
    // LoopPastEnd). For the 333-byte sample the loop runs from 166 up to 333.
    sample.loopEnd = static_cast<std::uint32_t>(length);
    sample.volume = 48;
    return sample;
}

// `channels` channels, `patterns` patterns played in the given order, a note
// on every channel on row 0 of every pattern and a distinct marker cell on
// the last channel of row 63.
s3m::Module TestModule(int channels, int patterns, std::vector<std::uint8_t> orders) {
    s3m::Module module;
    module.title = "writer test";
    // Speed and tempo fix the length that the round trip expects: a tick lasts 2.5 / 150 s and a
    // row three ticks, so 0.05 s a row.
    module.initialSpeed = 3;
    module.initialTempo = 150;
    module.channels = s3m::StereoChannels(channels);
    module.orders = std::move(orders);
    module.samples.push_back(SquareSample("square one", 2000));
    // 333 is odd and no multiple of 16, so this sample's end does not fall on a 16-byte boundary
    // by itself.
    module.samples.push_back(SquareSample("square two", 333));
    for (int p = 0; p < patterns; ++p) {
        s3m::Pattern pattern;
        for (int c = 0; c < channels; ++c) {
            // The fields are note, instrument, volume, effect and parameter. Semitones wrap after
            // 12 channels and instruments alternate between 1 and 2, counted from 1: channel 13
            // gets semitone 1 and instrument 2. The round trip repeats this arithmetic, so change
            // both together.
            pattern.At(0, c) = {s3m::Note(4, c % 12), static_cast<std::uint8_t>(1 + c % 2), 32, 0,
                                0};
        }
        // The parameter holds the pattern's own index, so patterns written in the wrong order show
        // up on loading. The last row and last channel are where a slip in packing the rows would
        // surface. The cell names no instrument or volume, which also fixes its packed size in the
        // layout test.
        pattern.At(63, channels - 1) = {s3m::NoteCut, 0, s3m::NoVolume, s3m::Effect('X'),
                                        static_cast<std::uint8_t>(p)};
        module.patterns.push_back(pattern);
    }
    return module;
}

// Keeps the loader's messages beside the module, because libopenmpt can accept a file and still
// complain about it; the tests require the text to be empty.
struct Loaded {
    std::unique_ptr<openmpt::module> module;
    std::string log;
};

// The libopenmpt constructor throws on data it cannot load, so an unreadable file ends the test
// here, before any comparison.
Loaded Load(const std::vector<std::uint8_t>& bytes) {
    std::ostringstream log;
    auto module = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), log);
    return {std::move(module), log.str()};
}

// Test names from the `name` field of a parameter case.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& test) {
    // GoogleTest accepts only letters, digits and underscores in these names and needs them unique
    // within a suite, so a new case's `name` must keep to that.
    return test.param.name;
}

// Orders must name patterns below `patterns`, as the writer throws on others.
struct RoundTripCase {
    const char* name;
    int channels;
    int patterns;
    std::vector<std::uint8_t> orders;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type; without it a failing case would be shown as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << "channels " << c.channels << ", patterns " << c.patterns << ", orders "
        << c.orders.size();
}

class S3mWriterRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writes one model and reads it back through libopenmpt, then compares the header data, the
// orders, the cells of row 0 and the marker of row 63 with the values TestModule put in.
TEST_P(S3mWriterRoundTrip, LoadsAsModelledWithoutWarnings) {
    const RoundTripCase& c = GetParam();
    const s3m::Module model = TestModule(c.channels, c.patterns, c.orders);
    const std::vector<std::uint8_t> bytes = s3m::WriteS3m(model);
    const Loaded loaded = Load(bytes);
    openmpt::module& m = *loaded.module;

    EXPECT_EQ(loaded.log, "");
    EXPECT_EQ(m.get_metadata("type"), "s3m");
    EXPECT_EQ(m.get_metadata("title"), "writer test");
    EXPECT_EQ(m.get_metadata("tracker"), "Scream Tracker 3.20 (SB)");
    EXPECT_EQ(m.get_num_channels(), c.channels);
    // Our own count, taken from the raw header bytes, has to agree with libopenmpt's.
    EXPECT_EQ(music::S3mChannelCount(bytes), c.channels);
    EXPECT_EQ(m.get_num_patterns(), c.patterns);
    EXPECT_EQ(m.get_num_samples(), 2);
    EXPECT_EQ(m.get_sample_names(), (std::vector<std::string>{"square one", "square two"}));
    // Only a lower bound, since the file's order list may be longer than the model's: three orders
    // are stored as four, the last being 255. It is an ASSERT because the loop below asks for each
    // of these orders.
    ASSERT_GE(m.get_num_orders(), static_cast<std::int32_t>(c.orders.size()));
    for (std::size_t o = 0; o < c.orders.size(); ++o) {
        EXPECT_EQ(m.get_order_pattern(static_cast<std::int32_t>(o)), c.orders[o]) << "order " << o;
    }
    for (int p = 0; p < c.patterns; ++p) {
        EXPECT_EQ(m.get_pattern_num_rows(p), 64);
        for (int ch = 0; ch < c.channels; ++ch) {
            // libopenmpt numbers notes from 1 and plays ST3's C-4 as its note 61.
            EXPECT_EQ(m.get_pattern_row_channel_command(p, 0, ch, openmpt::module::command_note),
                      61 + ch % 12);
            EXPECT_EQ(
                m.get_pattern_row_channel_command(p, 0, ch, openmpt::module::command_instrument),
                1 + ch % 2);
            EXPECT_EQ(m.get_pattern_row_channel_command(p, 0, ch, openmpt::module::command_volume),
                      32);
        }
        EXPECT_EQ(m.get_pattern_row_channel_command(p, 63, c.channels - 1,
                                                    openmpt::module::command_parameter),
                  p);
        // Row 1 was left empty, so a note here would mean that row 0 had spilled over its end.
        EXPECT_EQ(m.get_pattern_row_channel_command(p, 1, 0, openmpt::module::command_note), 0);
    }
    // Speed 3 at tempo 150: 20 rows a second, 64 rows per order.
    const double expected = static_cast<double>(64 * c.orders.size()) / 20.0;
    // Three orders give 192 rows and 9.6 s. A padding entry played as a pattern would add 3.2 s
    // and fail.
    EXPECT_NEAR(m.get_duration_seconds(), expected, 0.01);
}

// The shapes cover odd and even order counts, patterns played out of sequence and repeated, and
// the format's limits of 1 and 32 channels. With one channel the note and the marker share channel
// 0.
INSTANTIATE_TEST_SUITE_P(Shapes, S3mWriterRoundTrip,
                         ::testing::Values(RoundTripCase{"OneChannel", 1, 1, {0}},
                                           RoundTripCase{"FourChannelsOddOrders", 4, 2, {0, 1, 0}},
                                           RoundTripCase{"SixteenChannels", 16, 3, {2, 0, 1, 1}},
                                           RoundTripCase{"AllThirtyTwo", 32, 2, {1, 0}}),
                         CaseName<RoundTripCase>);

// Reads the raw bytes at fixed offsets, to catch what a tolerant loader would let pass. The order
// list starts at 0x60, followed by the sample pointers and then the pattern pointers.
TEST(S3mWriter, LaysOutTheFileAsScreamTrackerDoes) {
    const s3m::Module model = TestModule(4, 2, {0, 1, 0});
    const std::vector<std::uint8_t> bytes = s3m::WriteS3m(model);

    EXPECT_EQ(std::memcmp(&bytes[44], "SCRM", 4), 0);
    EXPECT_EQ(bytes[0x1C], 0x1A);
    EXPECT_EQ(bytes[0x1D], 16);
    // The top digit stands for Scream Tracker and the rest for version 3.20, from which libopenmpt
    // derives the tracker name checked in the round trip.
    EXPECT_EQ(WordAt(bytes, 0x28), 0x1320);
    EXPECT_EQ(WordAt(bytes, 0x2A), 2);  // unsigned samples
    EXPECT_EQ(bytes[0x30], 64);         // global volume: full, never 0
    // TestModule leaves the master and global volumes alone, so 48 and 64 are the model's
    // defaults; changing those defaults changes this test.
    EXPECT_EQ(bytes[0x33], 48 | 0x80);  // master volume, stereo
    EXPECT_NE(bytes[0x34], 0);          // ultra-click removal set
    // Channel settings: L1 R1 L2 R2, the rest unused.
    EXPECT_EQ(bytes[0x40], 0);
    EXPECT_EQ(bytes[0x41], 8);
    EXPECT_EQ(bytes[0x42], 1);
    EXPECT_EQ(bytes[0x43], 9);
    for (int i = 4; i < 32; ++i) EXPECT_EQ(bytes[0x40 + i], 255);

    // Three orders, then 255 to an even count.
    const std::uint16_t orderCount = WordAt(bytes, 0x20);
    EXPECT_EQ(orderCount, 4);
    EXPECT_EQ(bytes[0x60 + 3], 255);

    // With four orders this is 0x64: sample pointers at 0x64 and 0x66, pattern pointers at 0x68
    // and 0x6A.
    const std::size_t pointers = 0x60 + orderCount;
    for (int s = 0; s < 2; ++s) {
        // Pointers count 16-byte units, so a stored 0x0010 means offset 0x100. Whatever they point
        // to must therefore start on a multiple of 16.
        const std::size_t header = std::size_t{WordAt(bytes, pointers + 2 * s)} * 16;
        // The sample header is 0x50 bytes long, ending with the "SCRS" tag. The direct indexing
        // below is unchecked, so a bad pointer has to stop the test here.
        ASSERT_LE(header + 0x50, bytes.size());
        EXPECT_EQ(bytes[header], 1);
        EXPECT_EQ(std::memcmp(&bytes[header + 0x4C], "SCRS", 4), 0) << "sample " << s;
        EXPECT_EQ(WordAt(bytes, header + 0x28), 1) << "GUS address";
        EXPECT_EQ(DwordAt(bytes, header + 0x20), 8363u);
        EXPECT_EQ(bytes[header + 0x1F], 1);  // looped
        const std::uint32_t length = DwordAt(bytes, header + 0x10);
        EXPECT_EQ(length, model.samples[s].data.size());
        EXPECT_EQ(DwordAt(bytes, header + 0x14), model.samples[s].loopStart);
        EXPECT_EQ(DwordAt(bytes, header + 0x18), model.samples[s].loopEnd);
        // This pointer has 24 bits, its high byte stored ahead of the low word. High byte 1 with
        // low word 0 gives 0x10000 units, or offset 0x100000.
        const std::size_t data =
            ((std::size_t{bytes[header + 0x0D]} << 16) | WordAt(bytes, header + 0x0E)) * 16;
        ASSERT_LE(data + length, bytes.size());
        EXPECT_TRUE(std::equal(model.samples[s].data.begin(), model.samples[s].data.end(),
                               bytes.begin() + static_cast<std::ptrdiff_t>(data)));
    }
    for (int p = 0; p < 2; ++p) {
        // The 4 skips the two sample pointers of two bytes each.
        const std::size_t at = std::size_t{WordAt(bytes, pointers + 4 + 2 * p)} * 16;
        // A zero pointer stands for an empty pattern in S3M, and both patterns here hold notes.
        ASSERT_GT(at, 0u);
        const std::uint16_t length = WordAt(bytes, at);
        // Row 0: 4 entries of flags, note, instrument and volume; row 63: the
        // marker's flags, note, instrument, effect and parameter; 64 row ends
        // and the length word itself.
        EXPECT_EQ(length, 2 + 4 * 4 + 5 + 64);
        EXPECT_EQ(bytes[at + length - 1], 0);  // the last row's end
    }
    EXPECT_EQ(bytes.size() % 16, 0u);
}

// Byte 0x35 announces the table with 252, and the table follows the pattern pointers. With two
// orders stored, two samples and one pattern it starts at 0x60 + 2 + 6 = 0x68. Bit 0x20 marks an
// entry as set, so pan 3 is stored as 0x23, and a channel not in use stays 0.
TEST(S3mWriter, PanningTableOnlyWhenAChannelHasAPan) {
    s3m::Module model = TestModule(2, 1, {0});
    EXPECT_EQ(s3m::WriteS3m(model)[0x35], 0);
    model.channels[0].pan = 3;
    model.channels[1].pan = 12;
    const std::vector<std::uint8_t> bytes = s3m::WriteS3m(model);
    EXPECT_EQ(bytes[0x35], 252);
    const std::size_t table = 0x60 + WordAt(bytes, 0x20) + 2 * (2 + 1);
    EXPECT_EQ(bytes[table], 0x20 | 3);
    EXPECT_EQ(bytes[table + 1], 0x20 | 12);
    EXPECT_EQ(bytes[table + 2], 0);
    EXPECT_EQ(Load(bytes).log, "");
}

TEST(S3mWriter, RendersAudibleSound) {
    const std::vector<std::uint8_t> bytes = s3m::WriteS3m(TestModule(4, 1, {0}));
    Loaded loaded = Load(bytes);
    // A tenth of a second at 48000 Hz, two values a frame. That spans two rows, and the 333-byte
    // sample, about 0.04 s long at 8363 Hz, has to loop to last through it.
    std::vector<std::int16_t> audio(2 * 4800);
    const std::size_t frames = loaded.module->read_interleaved_stereo(48000, 4800, audio.data());
    ASSERT_EQ(frames, 4800u);
    int peak = 0;
    for (std::int16_t s : audio) peak = std::max(peak, std::abs(int{s}));
    EXPECT_GT(peak, 1000);
    // A peak at full scale would mean the mix is clipping.
    EXPECT_LT(peak, 32767);
}

// `spoil` breaks one rule in a module that is otherwise valid.
struct InvalidCase {
    const char* name;
    std::function<void(s3m::Module&)> spoil;
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
    *os << c.name;
}

class S3mWriterRejects : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(S3mWriterRejects, ModulesS3mCannotHold) {
    s3m::Module model = TestModule(4, 2, {0, 1});
    // The untouched model must be accepted first; otherwise the throw below could come from
    // something other than the spoiled part.
    ASSERT_NO_THROW(s3m::WriteS3m(model));
    GetParam().spoil(model);
    EXPECT_THROW(s3m::WriteS3m(model), std::invalid_argument);
}

// Many cases go one step past a limit: channel index 4 of four channels, instrument 3 of two
// samples, order 2 with patterns 0 and 1. The title of 28 characters leaves no room for the
// closing zero in its 28-byte field. 255 is refused as an order because the file uses it as end
// and padding.
INSTANTIATE_TEST_SUITE_P(
    Faults, S3mWriterRejects,
    ::testing::Values(
        InvalidCase{"NoChannels", [](s3m::Module& m) { m.channels.clear(); }},
        InvalidCase{"ThirtyThreeChannels",
                    [](s3m::Module& m) { m.channels = s3m::StereoChannels(33); }},
        InvalidCase{"NoOrders", [](s3m::Module& m) { m.orders.clear(); }},
        InvalidCase{"OrderOfMissingPattern", [](s3m::Module& m) { m.orders.push_back(2); }},
        InvalidCase{"EndMarkerInOrders", [](s3m::Module& m) { m.orders.push_back(255); }},
        InvalidCase{"CellBeyondChannels",
                    [](s3m::Module& m) { m.patterns[1].At(5, 4).volume = 10; }},
        InvalidCase{"SemitoneTwelve", [](s3m::Module& m) { m.patterns[0].At(5, 0).note = 0x4C; }},
        InvalidCase{"VolumeAbove64", [](s3m::Module& m) { m.patterns[0].At(5, 0).volume = 65; }},
        InvalidCase{"MissingInstrument",
                    [](s3m::Module& m) { m.patterns[0].At(5, 0).instrument = 3; }},
        InvalidCase{"GlobalVolumeAbove64", [](s3m::Module& m) { m.globalVolume = 65; }},
        InvalidCase{"MasterVolumeBelow16", [](s3m::Module& m) { m.masterVolume = 15; }},
        InvalidCase{"SpeedZero", [](s3m::Module& m) { m.initialSpeed = 0; }},
        InvalidCase{"LongTitle", [](s3m::Module& m) { m.title = std::string(28, 'x'); }},
        InvalidCase{"LoopPastEnd", [](s3m::Module& m) { m.samples[0].loopEnd = 2001; }},
        InvalidCase{"EmptyLoop",
                    [](s3m::Module& m) { m.samples[0].loopStart = m.samples[0].loopEnd; }},
        InvalidCase{"SampleOver64000",
                    [](s3m::Module& m) { m.samples[0].data.resize(64001, 128); }},
        InvalidCase{"UnusedChannelSetting", [](s3m::Module& m) { m.channels[0].setting = 255; }}),
    CaseName<InvalidCase>);

// `expected` is one more than the highest index whose setting is enabled, or 0 if none is.
struct ChannelCountCase {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> settings;  // index, value; the rest 255
    int expected;
};

// The settings as index=value, then the count they give.
void PrintTo(const ChannelCountCase& c, std::ostream* os) {
    *os << "settings";
    // int{value} matters: a std::uint8_t would be streamed as a character, not a number.
    for (const auto& [index, value] : c.settings) *os << ' ' << index << '=' << int{value};
    if (c.settings.empty()) *os << " all 255";
    *os << ", count " << c.expected;
}

class S3mChannelCountTest : public ::testing::TestWithParam<ChannelCountCase> {};

TEST_P(S3mChannelCountTest, LastEnabledSettingPlusOne) {
    std::vector<std::uint8_t> header(0x60, 0);
    // The 32 settings fill 0x40 to 0x5F. They have to be set to 255 first, because 0 is a valid
    // setting and would count as a used channel.
    std::fill(header.begin() + 0x40, header.end(), 255);
    for (const auto& [index, value] : GetParam().settings) header[0x40 + index] = value;
    EXPECT_EQ(music::S3mChannelCount(header), GetParam().expected);
}

// A setting with bit 0x80 is disabled: 0x81 at index 2 does not count, leaving index 1 as the last
// and 2 as the result. Unused entries before the last enabled one do count, so indices 0 and 5
// give 6.
INSTANTIATE_TEST_SUITE_P(
    Settings, S3mChannelCountTest,
    ::testing::Values(ChannelCountCase{"NoneUsed", {}, 0},
                      ChannelCountCase{"FirstOnly", {{0, 0}}, 1},
                      ChannelCountCase{"GapCountsUpToLast", {{0, 0}, {5, 8}}, 6},
                      ChannelCountCase{"DisabledLastIsNotCounted", {{0, 0}, {1, 8}, {2, 0x81}}, 2},
                      ChannelCountCase{"DisabledOnly", {{3, 0x80}}, 0},
                      ChannelCountCase{"SixteenPcm", {{0, 0}, {15, 15}}, 16},
                      ChannelCountCase{"SeventeenthAsAdLib", {{0, 0}, {16, 16}}, 17},
                      ChannelCountCase{"LastOfThirtyTwo", {{31, 31}}, 32}),
    CaseName<ChannelCountCase>);

// The first header ends after four settings, of which index 1 is used, giving 2. The second ends
// just before the settings; its zeros would look like enabled channels if other bytes were taken
// for settings, yet the count must be 0.
TEST(S3mChannelCount, ShortHeaderReadsOnlyWhatIsThere) {
    std::vector<std::uint8_t> header(0x44, 255);
    header[0x41] = 8;
    EXPECT_EQ(music::S3mChannelCount(header), 2);
    EXPECT_EQ(music::S3mChannelCount(std::vector<std::uint8_t>(0x40, 0)), 0);
}

}  // namespace
}  // namespace qelth::testing
