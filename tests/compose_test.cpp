// The song composer: the score language (chord tones, transposition, drum
// letters, echoes, vibrato, level lines, volume scaling, its errors) and the
// synthesised instruments (tuning, seamless loops, the 8-bit range).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/compose/score.hpp"
#include "tools/compose/synth.hpp"

namespace qelth::testing {
namespace {

namespace s3m = tools::s3m;
namespace compose = tools::compose;

// A small score: two instruments, the channels given, one pattern of the
// lines given, played once.
std::string Score(const std::string& channels, const std::string& phrases,
                  const std::string& pattern) {
    // The score text reads top to bottom: title, instruments, channels, phrases, one pattern
    // closed by "end", then the play order. The beep is instrument 1 with volume 40 and the tick
    // is instrument 2 with volume 30; the tests below rely on those numbers and volumes. Each
    // argument may hold several lines joined by a newline. The text ends in a newline, so a case
    // can append another line to it, as the unknown pattern case does.
    return "title test\n"
           "instrument beep tone wave=sine attack=0.001 decay=0.05 sustain=0.5 period=32 cycles=64 "
           "volume=40\n"
           "instrument tick snare decay=0.02 volume=30\n" +
           channels + "\n" + phrases + "\npattern p\n" + pattern + "\nend\norder p\n";
}

// It starts with a space so that it can follow a token directly: one token and these 15 rows make
// a bar of 16, and four such bars fill a pattern's 64 rows.
const std::string Bar = " . . . . . . . . . . . . . . .";  // the 15 rows after a token

// Splits the semitone count from C0 into octave and semitone: "A4" is 57, so octave 4 and semitone
// 9. The name must not lie below C0, because / and % round a negative count towards zero.
std::uint8_t Note(const char* name) {
    const int n = compose::ParseNoteName(name);
    return s3m::Note(n / 12, n % 12);
}

// Each of the four chords holds for one bar, so they begin at rows 0, 16, 32 and 48. Both channels
// play the same phrase and differ only in their root, which sets the lowest note a chord's root
// may take.
TEST(ComposeScore, ChordTonesFollowTheBarsChordFromTheChannelsRoot) {
    const s3m::Module module =
        compose::ArrangeScore(Score("channel bass beep root=E1\nchannel arp beep root=A3",
                                    "phrase tones : $1 $3 $5 $7 $8 $10 $12 $15 $1, $5' . . . . . .",
                                    "chords Am F C G7\nbass : tones*4\narp : tones*4"));
    const s3m::Pattern& p = module.patterns.at(0);
    // Am from E1: A1 C2 E2, the minor seventh G2, A2 C3 E3 A3, an octave
    // down A0, the fifth up E3.
    const char* am[] = {"A1", "C2", "E2", "G2", "A2", "C3", "E3", "A3", "A0", "E3"};
    // Rows 0 to 9 match the phrase's ten tokens one to one; a comma lowers a tone by an octave and
    // an apostrophe raises it by one.
    for (int row = 0; row < 10; ++row) EXPECT_EQ(p.At(row, 0).note, Note(am[row])) << row;
    EXPECT_EQ(p.At(16, 0).note, Note("F1"));  // F: lowest F from E1
    // C1 would lie below the channel's root E1, so the lowest C is the one an octave up.
    EXPECT_EQ(p.At(32, 0).note, Note("C2"));  // C
    EXPECT_EQ(p.At(48, 0).note, Note("G1"));  // G7
    // Row 51 is 48 + 3, the phrase's fourth token $7 in the last bar.
    EXPECT_EQ(p.At(51, 0).note, Note("F2"));  // its own seventh
    EXPECT_EQ(p.At(0, 1).note, Note("A3"));   // from A3 the root is A3 itself
    EXPECT_EQ(p.At(16, 1).note, Note("F4"));  // and F lies above it
    // Instruments count from 1 in the order the score defines them.
    EXPECT_EQ(p.At(0, 0).instrument, 1);
    EXPECT_EQ(p.At(10, 0).note, s3m::NoNote);
}

// The lead plays its one-bar phrase four times: as written, up 3, down 12 and as written. The drum
// channel names no instrument of its own ("-"); each letter brings its instrument, volume and,
// after @, its note.
TEST(ComposeScore, TransposesNotesButNotDrumsAndScalesVolumes) {
    const s3m::Module module = compose::ArrangeScore(
        Score("channel lead beep\nchannel drums - x=tick:30 y=tick:20@G4",
              "phrase tune : A4 C5:50 ^ ." + std::string(" . . . . . . . . . . . .") +
                  "\nphrase hits : x y . . . . . . . . . . . . . .",
              "lead : tune tune+3 tune-12 tune\ndrums %50 : hits*4"));
    const s3m::Pattern& p = module.patterns.at(0);
    EXPECT_EQ(p.At(0, 0).note, Note("A4"));
    // A note without a written volume leaves the volume column unset rather than copying the
    // instrument's 40 into it.
    EXPECT_EQ(p.At(0, 0).volume, s3m::NoVolume) << "the sample's own volume";
    EXPECT_EQ(p.At(1, 0).volume, 50);
    EXPECT_EQ(p.At(2, 0).note, s3m::NoteCut);
    EXPECT_EQ(p.At(16, 0).note, Note("C5"));
    // Row 17 holds the phrase's second note in the second bar: C5 up 3 semitones is D#5.
    EXPECT_EQ(p.At(17, 0).note, Note("D#5"));
    EXPECT_EQ(p.At(32, 0).note, Note("A3"));
    // Drum letters play their instrument at C-4 or their own note, at their
    // volume, here scaled to half.
    EXPECT_EQ(p.At(0, 1).note, Note("C4"));
    EXPECT_EQ(p.At(0, 1).instrument, 2);
    // The letter's own volume 30 is scaled by the line's %50 to 15; y goes from 20 to 10 in the
    // same way.
    EXPECT_EQ(p.At(0, 1).volume, 15);
    EXPECT_EQ(p.At(1, 1).note, Note("G4"));
    EXPECT_EQ(p.At(1, 1).volume, 10);
}

// The echo channel takes its source, a delay in rows and a percentage: echo=lead,3,50. The lead's
// events at rows 0, 2 and 4 therefore return at rows 3, 5 and 7, and a cut is repeated like a
// note. The pattern has no line for the echo channel itself.
TEST(ComposeScore, EchoRepeatsNotesLaterAndSofter) {
    const s3m::Module module = compose::ArrangeScore(
        Score("channel lead beep\nchannel echo beep echo=lead,3,50",
              "phrase tune : A4 . C5:60 . ^ . . . . . . . . . . .", "lead : tune*3 - "));
    const s3m::Pattern& p = module.patterns.at(0);
    EXPECT_EQ(p.At(3, 1).note, Note("A4"));
    EXPECT_EQ(p.At(3, 1).volume, 20) << "half the sample's volume 40";
    EXPECT_EQ(p.At(5, 1).note, Note("C5"));
    // Half of the 60 written on the note, not half of the sample's volume.
    EXPECT_EQ(p.At(5, 1).volume, 30);
    EXPECT_EQ(p.At(7, 1).note, s3m::NoteCut);
    EXPECT_TRUE(p.At(0, 1).Empty());
    // The lead's last bar is "-", so row 48 holds no note that could return at row 51.
    EXPECT_EQ(p.At(51, 1).note, s3m::NoNote) << "nothing to repeat from the silent bar";
}

// In the phrase "=" holds the note and "^" cuts it. A4 sounds over rows 0 to 4, so its third row
// is row 2. C5 starts at row 8, so its vibrato would start at row 10, where the written !J37 takes
// the place and the vibrato follows at row 11.
TEST(ComposeScore, VibratoOnHeldNotesFromTheThirdRow) {
    const s3m::Module module = compose::ArrangeScore(
        Score("channel lead beep vibrato=24", "phrase tune : A4 = = = = ^ . . C5 = !J37 = . . . .",
              "lead : tune*4"));
    const s3m::Pattern& p = module.patterns.at(0);
    EXPECT_EQ(p.At(1, 0).effect, 0);
    for (int row : {2, 3, 4}) {
        EXPECT_EQ(p.At(row, 0).effect, s3m::Effect('H')) << row;
        // The channel's vibrato=24 is read as two hex digits, so it becomes 0x24 and not decimal
        // 24.
        EXPECT_EQ(p.At(row, 0).parameter, 0x24);
    }
    EXPECT_EQ(p.At(6, 0).effect, 0) << "no vibrato after a cut";
    EXPECT_EQ(p.At(10, 0).effect, s3m::Effect('J')) << "a written effect stays";
    EXPECT_EQ(p.At(10, 0).parameter, 0x37);
    EXPECT_EQ(p.At(11, 0).effect, s3m::Effect('H'));
}

// Level points are row:level pairs with a straight line between them. From 0:0 to 32:64 the level
// rises 2 a row, giving 32 at row 16; from 48:64 to 63:4 it falls 4 a row.
TEST(ComposeScore, LevelLineSetsGlobalVolumeOnAnExtraChannel) {
    const s3m::Module module =
        compose::ArrangeScore(Score("channel lead beep", "phrase tune : A4" + Bar,
                                    "level 0:0 32:64 48:64 63:4\nlead : tune*4"));
    // The score declares one channel, so the second is the one added for the level. This check is
    // fatal because the rows below are read from that channel.
    ASSERT_EQ(module.channels.size(), 2u);
    const s3m::Pattern& p = module.patterns.at(0);
    auto level = [&](int row) {
        // This must stay an EXPECT: the fatal ASSERT macros return without a value and would not
        // compile in a lambda that returns one.
        EXPECT_EQ(p.At(row, 1).effect, s3m::Effect('V')) << row;
        return p.At(row, 1).parameter;
    };
    EXPECT_EQ(level(0), 0);
    EXPECT_EQ(level(16), 32);
    EXPECT_EQ(level(32), 64);
    // Row 40 lies between two points of level 64, so nothing changes there and no effect is
    // written.
    EXPECT_TRUE(p.At(40, 1).Empty()) << "set only where it changes";
    EXPECT_EQ(level(63), 4);
    const s3m::Module flat = compose::ArrangeScore(
        Score("channel lead beep", "phrase tune : A4" + Bar, "lead : tune*4"));
    EXPECT_EQ(flat.patterns[0].At(0, 1).parameter, 64) << "full level when none is given";
    EXPECT_TRUE(flat.patterns[0].At(1, 1).Empty());
}

// A # opens a comment only at the start of a word, so the one inside F#4 belongs to the note. The
// line starting with + continues the phrase, and its rows complete the bar begun by the two tokens
// before the comment.
TEST(ComposeScore, CommentsStartAtAWordAndNotesMayHoldSharps) {
    const s3m::Module module = compose::ArrangeScore(
        Score("channel lead beep  # the lead",
              "phrase tune : F#4 . #not a token\n+ . . . . . . . . . . . . . .", "lead : tune*4"));
    EXPECT_EQ(module.patterns[0].At(0, 0).note, Note("F#4"));
}

// One faulty score and a fragment its error text must contain. The name becomes part of the test's
// name, so it must be unique in the suite and hold only letters, digits or underscores.
struct ScoreErrorCase {
    const char* name;
    std::string score;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const ScoreErrorCase& c, std::ostream* os) {
    *os << "fails with " << c.message;
}

class ComposeScoreErrors : public ::testing::TestWithParam<ScoreErrorCase> {};

// Only a ScoreError is caught; any other exception leaves the test body and GoogleTest reports it
// as a failure. The second argument of ArrangeScore is the name expected at the start of the
// message.
TEST_P(ComposeScoreErrors, NameTheLineAndTheFault) {
    try {
        compose::ArrangeScore(GetParam().score, "song.score");
        FAIL() << "no error";
    } catch (const compose::ScoreError& error) {
        const std::string what = error.what();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(what.rfind("song.score:", 0), 0u) << what;
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
    }
}

// Built from Bar, so it must stay below it: globals of one source file are initialised in the
// order they are defined.
const std::string Tune = "phrase tune : A4" + Bar;

// Each score should hold just the one fault, since another found first would give a different
// message. Several sit right at a limit: three bars fill 48 of 64 rows, B9 raised by one semitone
// leaves the range, and level row 64 is one past the last.
INSTANTIATE_TEST_SUITE_P(
    Faults, ComposeScoreErrors,
    ::testing::Values(
        ScoreErrorCase{"UnknownPhrase", Score("channel lead beep", Tune, "lead : tune*3 song"),
                       "unknown phrase song"},
        ScoreErrorCase{"ShortChannelLine", Score("channel lead beep", Tune, "lead : tune*3"),
                       "fills 48 rows"},
        ScoreErrorCase{"PartBar",
                       Score("channel lead beep", "phrase tune : A4 . .", "lead : tune*4"),
                       "not a whole number"},
        ScoreErrorCase{"UnknownKind", "instrument x organ\n", "unknown kind organ"},
        ScoreErrorCase{"UnknownParameter",
                       "instrument x kick wobble=2\nchannel a x\nphrase t : x" + Bar +
                           "\npattern p\na : t*4\nend\norder p\n",
                       "unknown parameter wobble"},
        ScoreErrorCase{"DrumLetterIsANote", Score("channel d - A=tick:30", Tune, ""),
                       "drum letter A"},
        ScoreErrorCase{"ChordToneWithoutChord",
                       Score("channel lead beep", "phrase t : $1" + Bar, "lead : t*4"),
                       "where no chord sounds"},
        ScoreErrorCase{"NoteOutOfRange",
                       Score("channel lead beep", "phrase t : B9" + Bar, "lead : t+1*4"),
                       "out of range"},
        ScoreErrorCase{"BadEffect",
                       Score("channel lead beep", "phrase t : A4!H2" + Bar, "lead : t*4"), "!Lxx"},
        ScoreErrorCase{"LevelRowOutside",
                       Score("channel lead beep", Tune, "level 64:10\nlead : tune*4"),
                       "outside 0..63"},
        ScoreErrorCase{"UnknownChord", Score("channel lead beep", Tune, "chords Hm\nlead : tune*4"),
                       "not a chord"},
        ScoreErrorCase{"UnknownPattern",
                       Score("channel lead beep", Tune, "lead : tune*4") + "order q\n",
                       "unknown pattern q"},
        ScoreErrorCase{"EchoPlaysPhrases",
                       Score("channel lead beep\nchannel e beep echo=lead,2,50", Tune,
                             "lead : tune*4\ne : tune*4"),
                       "is an echo"},
        ScoreErrorCase{"SixteenChannels",
                       [] {
                           std::string channels;
                           // Sixteen channels, c0 to c15, are one more than the 15 the error
                           // message allows. The lambda is called on the spot because the case
                           // needs a finished string.
                           for (int i = 0; i < 16; ++i)
                               channels += "channel c" + std::to_string(i) + " beep\n";
                           return Score(channels, Tune, "c0 : tune*4");
                       }(),
                       "more than 15 channels"},
        ScoreErrorCase{
            "EchoOfAnEcho",
            Score("channel lead beep\nchannel e beep echo=lead,2,50\nchannel f beep echo=e,2,50",
                  Tune, "lead : tune*4"),
            "not another echo"},
        ScoreErrorCase{"BadVibrato", Score("channel lead beep vibrato=2", Tune, "lead : tune*4"),
                       "two hex digits"},
        ScoreErrorCase{"UnterminatedPattern", "pattern p\n", "has no end"}),
    [](const ::testing::TestParamInfo<ScoreErrorCase>& test) {
        return std::string(test.param.name);
    });

// The count is octave * 12 plus the semitone: F#2 is 24 + 6 = 30 and Bb3 is 36 + 10 = 46. A flat
// may cross into the octave below, as Cb4 does at 48 - 1 = 47.
TEST(ComposeNoteNames, CountSemitonesFromC0) {
    EXPECT_EQ(compose::ParseNoteName("C0"), 0);
    EXPECT_EQ(compose::ParseNoteName("C4"), 48);
    EXPECT_EQ(compose::ParseNoteName("A4"), 57);
    EXPECT_EQ(compose::ParseNoteName("F#2"), 30);
    EXPECT_EQ(compose::ParseNoteName("Bb3"), 46);
    EXPECT_EQ(compose::ParseNoteName("Cb4"), 47);
    // The rejected names cover a missing letter or octave, a letter beyond G, lower case, an
    // octave of two digits, the dashed form C-4 and an unknown accidental.
    for (const char* bad : {"", "C", "H4", "c4", "C#", "C10", "C-4", "Cx4"}) {
        EXPECT_THROW(compose::ParseNoteName(bad), std::invalid_argument) << bad;
    }
}

// The flag is the expected result, not an input: the recipe alone must lead the synthesiser to a
// loop or a one-shot.
struct InstrumentCase {
    const char* name;
    compose::InstrumentRecipe recipe;
    bool looped;
};

// A recipe as its kind and parameters: "tone decay=2 wave=noise".
void PrintRecipe(const compose::InstrumentRecipe& recipe, std::ostream* os) {
    *os << recipe.kind;
    for (const auto& [key, value] : recipe.parameters) *os << ' ' << key << '=' << value;
}

void PrintTo(const InstrumentCase& c, std::ostream* os) {
    PrintRecipe(c.recipe, os);
    *os << (c.looped ? ", looped" : ", one shot");
}

// The plain TEST further down shares this name but not this fixture; the parameterised cases run
// under the Kinds/ prefix, which keeps the two suites apart.
class ComposeInstruments : public ::testing::TestWithParam<InstrumentCase> {};

TEST_P(ComposeInstruments, FitOneSampleUseTheRangeAndRepeatExactly) {
    const compose::InstrumentRecipe& recipe = GetParam().recipe;
    const s3m::Sample sample = compose::Synthesize(recipe);
    // Fatal, because the smallest and largest elements are dereferenced below and an empty sample
    // has neither.
    ASSERT_FALSE(sample.data.empty());
    EXPECT_LE(sample.data.size(), s3m::MaxSampleLength);
    EXPECT_EQ(sample.loop, GetParam().looped);
    const auto [low, high] = std::minmax_element(sample.data.begin(), sample.data.end());
    // Samples are centred on 128. Reaching 124 away from it on one side is enough, so a low of 4
    // or a high of 252 passes even if the other side stays smaller.
    EXPECT_GE(std::max(128 - *low, *high - 128), 124) << "the loudest point uses the full range";
    // A second synthesis must give identical bytes, which also holds the noisy kinds to a
    // repeatable result.
    EXPECT_EQ(compose::Synthesize(recipe).data, sample.data) << "the same sound every time";
    if (sample.loop) {
        ASSERT_LT(sample.loopStart, sample.loopEnd);
        // The loop's end is exclusive and equals the data size, so loopEnd - 1 below is the last
        // sample and nothing follows the loop.
        ASSERT_EQ(sample.loopEnd, sample.data.size());
        // Going round the loop, the step from the last sample back to the
        // first is no bigger than the steps inside it.
        int largest = 0;
        // Starts one past the loop's start so that both samples of each pair lie inside the loop;
        // steps in the attack before it must not raise the limit.
        for (std::size_t i = sample.loopStart + 1; i < sample.loopEnd; ++i) {
            largest = std::max(largest, std::abs(sample.data[i] - sample.data[i - 1]));
        }
        const int seam = std::abs(sample.data[sample.loopStart] - sample.data[sample.loopEnd - 1]);
        EXPECT_LE(seam, largest);
    } else {
        EXPECT_NEAR(sample.data.back(), 128, 2) << "a one-shot ends in silence";
    }
}

// A recipe is its name, its kind and its parameters as text. The tone kind appears with both
// outcomes: Pad and Bass loop, while Pluck, with sustain 0, has nothing to hold and must end as a
// one-shot.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ComposeInstruments,
    ::testing::Values(
        InstrumentCase{"Kick", {"kick", "kick", {}}, false},
        InstrumentCase{"Snare", {"snare", "snare", {}}, false},
        InstrumentCase{"Hat", {"hat", "hat", {}}, false},
        InstrumentCase{"Crash", {"crash", "crash", {{"decay", "2"}}}, false},
        InstrumentCase{
            "Pad", {"pad", "tone", {{"voices", "3"}, {"detune", "2"}, {"attack", "0.3"}}}, true},
        InstrumentCase{"Bass",
                       {"bass",
                        "tone",
                        {{"wave", "square"}, {"base", "C3"}, {"period", "128"}, {"env", "900"}}},
                       true},
        InstrumentCase{"Pluck", {"pluck", "tone", {{"sustain", "0"}, {"decay", "0.1"}}}, false},
        InstrumentCase{"Bell", {"bell", "bell", {}}, false},
        InstrumentCase{"Wind", {"wind", "noise", {}}, true},
        InstrumentCase{"Riser", {"riser", "riser", {}}, false}),
    [](const ::testing::TestParamInfo<InstrumentCase>& test) {
        return std::string(test.param.name);
    });

// A sine tone at A4: it turns `cycles` times in its loop of `period` samples
// a turn, and its C-4 rate plays it as middle C.
TEST(ComposeInstruments, TonesAreTunedToTheirBaseNote) {
    const s3m::Sample sample = compose::Synthesize({"sine",
                                                    "tone",
                                                    {{"wave", "sine"},
                                                     {"base", "A4"},
                                                     {"period", "64"},
                                                     {"cycles", "100"},
                                                     {"decay", "0.01"}}});
    ASSERT_TRUE(sample.loop);
    // 64 samples a turn times 100 turns.
    EXPECT_EQ(sample.loopEnd - sample.loopStart, 6400u);
    int crossings = 0;
    for (std::size_t i = sample.loopStart + 1; i < sample.loopEnd; ++i) {
        // Counts each change of side around the centre 128, with 128 itself on the upper side. A
        // sine changes side twice a turn, so 100 turns give 200. The pair across the loop's seam
        // is not compared, which the tolerance of 2 absorbs.
        if ((sample.data[i - 1] < 128) != (sample.data[i] < 128)) ++crossings;
    }
    EXPECT_NEAR(crossings, 200, 2);
    // Recorded at 440 * 64 Hz; C-4 is 9 semitones lower.
    EXPECT_NEAR(sample.c4Speed / 64.0, 261.63, 0.05);
}

struct BadInstrumentCase {
    const char* name;
    compose::InstrumentRecipe recipe;
};

void PrintTo(const BadInstrumentCase& c, std::ostream* os) {
    PrintRecipe(c.recipe, os);
}

class ComposeBadInstruments : public ::testing::TestWithParam<BadInstrumentCase> {};

// Only the exception's type is checked, so a recipe rejected for some other reason would pass too;
// keep each case to a single fault.
TEST_P(ComposeBadInstruments, AreRejected) {
    EXPECT_THROW(compose::Synthesize(GetParam().recipe), std::invalid_argument);
}

// Some values are fine elsewhere: noise is a kind but not a wave of a tone, and decay=2 suits a
// crash but not this looping tone. C7 at 64 samples a turn would need a rate of about 134 kHz, and
// volume 65 is one above the limit.
INSTANTIATE_TEST_SUITE_P(
    Faults, ComposeBadInstruments,
    ::testing::Values(BadInstrumentCase{"UnknownWave", {"x", "tone", {{"wave", "noise"}}}},
                      BadInstrumentCase{"NotANumber", {"x", "kick", {{"decay", "long"}}}},
                      BadInstrumentCase{"RateTooHigh",
                                        {"x", "tone", {{"base", "C7"}, {"period", "64"}}}},
                      BadInstrumentCase{"NoRoomForLoop", {"x", "tone", {{"decay", "2"}}}},
                      BadInstrumentCase{"VolumeAbove64", {"x", "snare", {{"volume", "65"}}}},
                      BadInstrumentCase{"RiserTooHigh", {"x", "riser", {{"to", "5000"}}}},
                      BadInstrumentCase{"BadBase", {"x", "bell", {{"base", "X4"}}}}),
    [](const ::testing::TestParamInfo<BadInstrumentCase>& test) {
        return std::string(test.param.name);
    });

}  // namespace
}  // namespace qelth::testing
