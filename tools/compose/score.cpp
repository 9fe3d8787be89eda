/*
 * Turns the text of a score into a song module in two stages. The constructor of Arranger parses
 * the lines in order into settings, instruments, channels, phrases, patterns and orders; Build
 * then synthesizes the samples, sets up the channels and fills the patterns the orders name.
 * Samples must come before patterns, which read default volumes from them. A channel's position in
 * channels_ is its column in each pattern, and one more column after the last carries the global
 * volume. Mistakes in the score end the work with a ScoreError that names source and line.
 */
#include "tools/compose/score.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "tools/compose/synth.hpp"

namespace qelth::tools::compose {
namespace {

constexpr int Rows = s3m::RowsPerPattern;
// Phrases must fill whole bars, and a "-" in a channel line stands for one empty bar; four bars
// make a pattern of 64 rows.
constexpr int RowsPerBar = 16;

// What one drum letter plays. The pitch is fixed by the channel line, while a token may still give
// its own volume, as in "k:40".
struct DrumHit {
    int instrument = 0;  // sample number
    int note = 48;       // C-4
    int volume = 64;
};

// The delay counts rows and the percent scales the source's volume. The source is kept as a name
// and looked up in Build, so an echo may be declared before the channel it repeats.
struct Echo {
    std::string source;
    int delay = 3;
    int percent = 50;
};

struct ChannelDef {
    std::string name;
    int instrument = 0;  // 0: drum letters only
    int pan = 7;
    int root = 36;  // lowest chord root for degree tokens: C-3
    // Speed and depth packed in one byte, later the parameter of effect H; 0 means no vibrato.
    int vibrato = 0;
    std::map<char, DrumHit> drums;
    std::optional<Echo> echo;
    int line = 0;
};

// One token per row, with the "|" bar marks already dropped. The line is that of the phrase's
// first line, where a wrong length is reported.
struct Phrase {
    std::vector<std::string> tokens;
    int line = 0;
};

struct ChannelLine {
    std::string channel;
    int percent = 100;
    // Phrase names with their repeats and shifts, still unresolved; Expand looks them up, so a
    // phrase may be defined below the pattern that uses it.
    std::vector<std::string> refs;
    int line = 0;
};

struct PatternDef {
    std::string name;
    std::vector<std::string> chords;
    std::vector<std::pair<int, int>> level;  // row, global volume
    std::vector<ChannelLine> lines;
    int line = 0;
};

// Intervals are semitones above the root. Once none is false there are at least three of them,
// which BuildPattern relies on when it picks chord tones by index.
struct Chord {
    bool none = true;
    int root = 0;  // pitch class
    std::vector<int> intervals;
};

class Arranger {
  public:
    Arranger(std::string_view text, std::string source) : source_(std::move(source)) {
        Parse(text);
    }
    s3m::Module Build();

  private:
    // Does not return, so code after a failed check can rely on the condition. A message reads
    // like "song.txt:12: not a number: x".
    [[noreturn]] void Fail(int line, const std::string& what) const {
        throw ScoreError(source_ + ":" + std::to_string(line) + ": " + what);
    }
    void Parse(std::string_view text);
    void ParseChannel(const std::vector<std::string>& words, int line);
    void ParseInstrument(const std::vector<std::string>& words, int line);
    int Number(const std::string& text, int line, int low, int high) const;
    int Note(const std::string& text, int line) const;
    Chord ParseChord(const std::string& text, int line) const;
    std::vector<std::string> Expand(const ChannelLine& line, std::vector<int>& transpose) const;
    s3m::Pattern BuildPattern(const PatternDef& pattern);
    const ChannelDef& Channel(const std::string& name, int line) const;

    std::string source_;
    s3m::Module module_;
    std::vector<InstrumentRecipe> instruments_;
    // Runs parallel to instruments_, so that Build can report a failed synthesis at the line that
    // defined the instrument.
    std::vector<int> instrumentLines_;
    // Numbers start at 1, so the sample itself is at number - 1, and 0 is left to mean no
    // instrument.
    std::map<std::string, int> instrumentIndex_;  // sample number
    // Columns are computed from the addresses of elements in here, so the order must stay fixed
    // once parsing is done.
    std::vector<ChannelDef> channels_;
    std::map<std::string, Phrase> phrases_;
    std::vector<PatternDef> patterns_;
    // One entry for each time a pattern is played, with the line to blame if the name turns out to
    // be unknown.
    std::vector<std::pair<std::string, int>> orders_;
};

// Splits at white space alone, so the ":" after a phrase name or a channel name counts as a word
// of its own only when spaces surround it.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// The whole text must be a number: for "12x" stoi stops at 2 of 3 characters, which is refused.
// Empty, non-numeric or overflowing text makes stoi throw and ends in the same error. A leading
// sign is accepted, which Expand needs for shifts such as "+12".
int Arranger::Number(const std::string& text, int line, int low, int high) const {
    int value = 0;
    std::size_t end = 0;
    try {
        value = std::stoi(text, &end);
    } catch (const std::exception&) {
        end = 0;
    }
    if (end == 0 || end != text.size()) Fail(line, "not a number: " + text);
    if (value < low || value > high) {
        Fail(line, text + " outside " + std::to_string(low) + ".." + std::to_string(high));
    }
    return value;
}

// Turns the parser's invalid_argument into an error that carries the score line.
int Arranger::Note(const std::string& text, int line) const {
    try {
        return ParseNoteName(text);
    } catch (const std::invalid_argument&) {
        Fail(line, "not a note: " + text);
    }
}

// Two pointers hold the state between lines: the pattern block that is open and the phrase that a
// "+" line may extend. Blank and comment lines are skipped before either is touched, so they may
// stand between a phrase and its continuation.
void Arranger::Parse(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string raw;
    int lineNumber = 0;
    // Points into patterns_. It stays valid because no pattern can be added while one is open.
    PatternDef* open = nullptr;
    // Points into phrases_, a map, whose elements do not move when others are added.
    Phrase* continued = nullptr;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // A comment starts with '#' at the start of a word (so F#4 is a note).
        std::size_t hash = raw.find('#');
        while (hash != std::string::npos && hash > 0 &&
               !std::isspace(static_cast<unsigned char>(raw[hash - 1]))) {
            hash = raw.find('#', hash + 1);
        }
        // Without a comment hash is npos, and substr keeps the whole line.
        const std::string content = raw.substr(0, hash);
        std::vector<std::string> words = Words(content);
        if (words.empty()) continue;
        if (words[0] == "+") {
            // This also refuses "+" inside a pattern block, because the line that opened the block
            // cleared the pointer.
            if (continued == nullptr) Fail(lineNumber, "'+' continues no phrase");
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (words[i] != "|") continued->tokens.push_back(words[i]);
            }
            continue;
        }
        continued = nullptr;
        const std::string& keyword = words[0];
        // Within a block, a first word other than end, chords or level is taken as a channel name;
        // the top-level keywords have no meaning until the block ends.
        if (open != nullptr) {
            if (keyword == "end") {
                open = nullptr;
            } else if (keyword == "chords") {
                // A second chords line replaces the first, whereas level lines add their points to
                // those already there.
                open->chords.assign(words.begin() + 1, words.end());
            } else if (keyword == "level") {
                for (std::size_t i = 1; i < words.size(); ++i) {
                    const std::size_t colon = words[i].find(':');
                    if (colon == std::string::npos) Fail(lineNumber, "level points are ROW:VOLUME");
                    open->level.emplace_back(
                        Number(words[i].substr(0, colon), lineNumber, 0, Rows - 1),
                        Number(words[i].substr(colon + 1), lineNumber, 0, 64));
                }
            } else {
                ChannelLine line{keyword, 100, {}, lineNumber};
                std::size_t i = 1;
                // The percent is optional and must stand before the ":", as in "bass %80 :
                // riff*4".
                if (i < words.size() && words[i][0] == '%') {
                    line.percent = Number(words[i].substr(1), lineNumber, 0, 400);
                    ++i;
                }
                if (i >= words.size() || words[i] != ":")
                    Fail(lineNumber, "expected ':' after " + keyword);
                line.refs.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
                open->lines.push_back(line);
            }
            continue;
        }
        if (keyword == "title") {
            // Cut from the line rather than joined from the words, so that spacing inside the
            // title survives. The 5 skips the keyword itself.
            const std::size_t start = content.find_first_not_of(" \t", content.find("title") + 5);
            module_.title = start == std::string::npos ? "" : content.substr(start);
            while (!module_.title.empty() &&
                   std::isspace(static_cast<unsigned char>(module_.title.back()))) {
                module_.title.pop_back();
            }
            if (module_.title.size() > 27) Fail(lineNumber, "title longer than 27 characters");
        } else if (keyword == "tempo" && words.size() == 2) {
            // With any word count but two, a setting line falls through to the "unknown line"
            // error at the end of the chain.
            module_.initialTempo = static_cast<std::uint8_t>(Number(words[1], lineNumber, 33, 255));
        } else if (keyword == "speed" && words.size() == 2) {
            module_.initialSpeed = static_cast<std::uint8_t>(Number(words[1], lineNumber, 1, 254));
        } else if (keyword == "master" && words.size() == 2) {
            module_.masterVolume = static_cast<std::uint8_t>(Number(words[1], lineNumber, 16, 127));
        } else if (keyword == "global" && words.size() == 2) {
            module_.globalVolume = static_cast<std::uint8_t>(Number(words[1], lineNumber, 0, 64));
        } else if (keyword == "instrument") {
            ParseInstrument(words, lineNumber);
        } else if (keyword == "channel") {
            ParseChannel(words, lineNumber);
        } else if (keyword == "phrase") {
            if (words.size() < 3 || words[2] != ":") Fail(lineNumber, "phrase NAME : tokens");
            if (phrases_.contains(words[1]))
                Fail(lineNumber, "phrase " + words[1] + " defined twice");
            Phrase& phrase = phrases_[words[1]];
            phrase.line = lineNumber;
            for (std::size_t i = 3; i < words.size(); ++i) {
                if (words[i] != "|") phrase.tokens.push_back(words[i]);
            }
            continued = &phrase;
        } else if (keyword == "pattern" && words.size() == 2) {
            for (const PatternDef& p : patterns_) {
                if (p.name == words[1]) Fail(lineNumber, "pattern " + words[1] + " defined twice");
            }
            patterns_.push_back(PatternDef{words[1], {}, {}, {}, lineNumber});
            open = &patterns_.back();
        } else if (keyword == "order") {
            for (std::size_t i = 1; i < words.size(); ++i) {
                const std::size_t star = words[i].find('*');
                // "verse*3" puts verse into the orders three times; without a star it is played
                // once, and substr below then takes the whole word.
                const int repeat = star == std::string::npos
                                       ? 1
                                       : Number(words[i].substr(star + 1), lineNumber, 1, 64);
                for (int r = 0; r < repeat; ++r)
                    orders_.emplace_back(words[i].substr(0, star), lineNumber);
            }
        } else {
            Fail(lineNumber, "unknown line: " + keyword);
        }
    }
    if (open != nullptr) Fail(open->line, "pattern " + open->name + " has no end");
    // The length can be checked only after the last line, since "+" lines may add tokens. 40
    // tokens fail, as 40 % 16 leaves 8.
    for (auto& [name, phrase] : phrases_) {
        if (phrase.tokens.empty() || phrase.tokens.size() % RowsPerBar != 0) {
            Fail(phrase.line, "phrase " + name + " is not a whole number of 16-row bars");
        }
    }
}

// Checks only the form of the line. Kind and values are stored as text, and what Synthesize
// rejects is reported by Build. A repeated key keeps its last value.
void Arranger::ParseInstrument(const std::vector<std::string>& words, int line) {
    if (words.size() < 3) Fail(line, "instrument NAME KIND key=value...");
    if (instrumentIndex_.contains(words[1]))
        Fail(line, "instrument " + words[1] + " defined twice");
    InstrumentRecipe recipe{words[1], words[2], {}};
    for (std::size_t i = 3; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        if (equals == std::string::npos) Fail(line, "expected key=value: " + words[i]);
        recipe.parameters[words[i].substr(0, equals)] = words[i].substr(equals + 1);
    }
    instruments_.push_back(recipe);
    instrumentLines_.push_back(line);
    // Taken after the push, so the first instrument gets number 1.
    instrumentIndex_[recipe.name] = static_cast<int>(instruments_.size());
}

// Instruments must be defined above the channels that use them, because their names are turned
// into sample numbers here.
void Arranger::ParseChannel(const std::vector<std::string>& words, int line) {
    if (words.size() < 3) Fail(line, "channel NAME INSTRUMENT key=value...");
    ChannelDef channel;
    channel.name = words[1];
    channel.line = line;
    for (const ChannelDef& c : channels_) {
        if (c.name == channel.name) Fail(line, "channel " + channel.name + " defined twice");
    }
    if (words[2] != "-") {
        if (!instrumentIndex_.contains(words[2])) Fail(line, "unknown instrument " + words[2]);
        channel.instrument = instrumentIndex_.at(words[2]);
    }
    for (std::size_t i = 3; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0)
            Fail(line, "expected key=value: " + words[i]);
        const std::string key = words[i].substr(0, equals);
        const std::string value = words[i].substr(equals + 1);
        if (key == "pan") {
            channel.pan = Number(value, line, 0, 15);
        } else if (key == "root") {
            channel.root = Note(value, line);
        } else if (key == "vibrato") {
            // Checked digit by digit because stoi would take "4g" as 4 without complaint.
            if (value.size() != 2 || !std::isxdigit(static_cast<unsigned char>(value[0])) ||
                !std::isxdigit(static_cast<unsigned char>(value[1]))) {
                Fail(line, "vibrato is two hex digits, speed and depth: " + value);
            }
            // "48" becomes 0x48: speed 4, depth 8.
            channel.vibrato = std::stoi(value, nullptr, 16);
        } else if (key == "echo") {
            std::istringstream parts(value);
            std::string source, delay, percent;
            // The form is SOURCE,ROWS,PERCENT. A part that is left out stays an empty string,
            // which Number refuses.
            std::getline(parts, source, ',');
            std::getline(parts, delay, ',');
            std::getline(parts, percent, ',');
            channel.echo = Echo{source, Number(delay, line, 1, 32), Number(percent, line, 1, 100)};
        } else if (key.size() == 1) {
            // Drum letter: INSTRUMENT:VOLUME or INSTRUMENT:VOLUME@NOTE.
            const std::size_t colon = value.find(':');
            const std::size_t at = value.find('@');
            if (colon == std::string::npos) Fail(line, "drum letters are INSTRUMENT:VOLUME[@NOTE]");
            const std::string name = value.substr(0, colon);
            if (!instrumentIndex_.contains(name)) Fail(line, "unknown instrument " + name);
            if (std::string("ABCDEFG.=^$:!").find(key[0]) != std::string::npos) {
                Fail(line, "drum letter " + key + " is taken by the token syntax");
            }
            DrumHit hit;
            hit.instrument = instrumentIndex_.at(name);
            // The volume lies between ":" and "@": in "kick:50@C-4" they stand at 4 and 7, so 7 -
            // 4 - 1 = 2 characters, "50", are read. Without "@" the rest of the value is taken.
            hit.volume = Number(value.substr(colon + 1, at == std::string::npos ? std::string::npos
                                                                                : at - colon - 1),
                                line, 0, 64);
            if (at != std::string::npos) hit.note = Note(value.substr(at + 1), line);
            channel.drums[key[0]] = hit;
        } else {
            Fail(line, "unknown channel setting " + key);
        }
    }
    channels_.push_back(channel);
}

// Returns a reference into channels_, not a copy: callers subtract channels_.data() from its
// address to get the column.
const ChannelDef& Arranger::Channel(const std::string& name, int line) const {
    for (const ChannelDef& c : channels_) {
        if (c.name == name) return c;
    }
    Fail(line, "unknown channel " + name);
}

// Reads a letter, an optional "#" or "b", and takes the rest as the quality. "Bbm7" gives 11 - 1 =
// 10 as root and the intervals of "m7". A "-" returns the default chord, which sounds nothing.
Chord Arranger::ParseChord(const std::string& text, int line) const {
    Chord chord;
    if (text == "-") return chord;
    // Semitones above C, indexed from A to G.
    static constexpr int Semitones[7] = {9, 11, 0, 2, 4, 5, 7};
    if (text.empty() || text[0] < 'A' || text[0] > 'G') Fail(line, "not a chord: " + text);
    chord.none = false;
    chord.root = Semitones[text[0] - 'A'];
    std::size_t at = 1;
    if (at < text.size() && (text[at] == '#' || text[at] == 'b')) {
        chord.root += text[at] == '#' ? 1 : -1;
        ++at;
    }
    // Wraps roots that leave the octave: "Cb" gives -1, which becomes 11, and "B#" gives 12, which
    // becomes 0.
    chord.root = (chord.root + 12) % 12;
    static const std::map<std::string, std::vector<int>> Qualities = {
        {"", {0, 4, 7}},         {"m", {0, 3, 7}},        {"dim", {0, 3, 6}},
        {"sus2", {0, 2, 7}},     {"sus4", {0, 5, 7}},     {"5", {0, 7, 12}},
        {"7", {0, 4, 7, 10}},    {"m7", {0, 3, 7, 10}},   {"maj7", {0, 4, 7, 11}},
        {"add9", {0, 4, 7, 14}}, {"madd9", {0, 3, 7, 14}}};
    const auto quality = Qualities.find(text.substr(at));
    if (quality == Qualities.end()) Fail(line, "unknown chord quality in " + text);
    chord.intervals = quality->second;
    return chord;
}

// Fills two lists in step, a token and a shift in semitones for each row. The shift is kept beside
// the token because only BuildPattern can tell whether the token is a named note, the one kind it
// applies to.
std::vector<std::string> Arranger::Expand(const ChannelLine& line,
                                          std::vector<int>& transpose) const {
    std::vector<std::string> rows;
    transpose.clear();
    for (const std::string& ref : line.refs) {
        if (ref == "|") continue;
        if (ref == "-") {
            rows.insert(rows.end(), RowsPerBar, ".");
            transpose.insert(transpose.end(), RowsPerBar, 0);
            continue;
        }
        std::string name = ref;
        int repeat = 1;
        int shift = 0;
        // The repeat is taken off before the shift, so the order is "riff-12*2". In "riff*2-12"
        // the text after the star is "2-12", which is not a number.
        if (const std::size_t star = name.find('*'); star != std::string::npos) {
            repeat = Number(name.substr(star + 1), line.line, 1, 4);
            name = name.substr(0, star);
        }
        // The first sign after the first character starts the shift, so a phrase name that is to
        // be played cannot hold "+" or "-" further in.
        if (const std::size_t sign = name.find_first_of("+-");
            sign != std::string::npos && sign > 0) {
            shift = Number(name.substr(sign), line.line, -24, 24);
            name = name.substr(0, sign);
        }
        const auto phrase = phrases_.find(name);
        if (phrase == phrases_.end()) Fail(line.line, "unknown phrase " + name);
        for (int r = 0; r < repeat; ++r) {
            rows.insert(rows.end(), phrase->second.tokens.begin(), phrase->second.tokens.end());
            transpose.insert(transpose.end(), phrase->second.tokens.size(), shift);
        }
    }
    // A channel line must fill the pattern exactly; a phrase of 32 rows needs "*2" or another 32
    // rows beside it.
    if (rows.size() != Rows) {
        Fail(line.line,
             "channel " + line.channel + " fills " + std::to_string(rows.size()) + " rows, not 64");
    }
    return rows;
}

// Splits a semitone count into octave and step: 57 gives octave 4 and step 9, which is A-4.
std::uint8_t NoteByte(int note) {
    return s3m::Note(note / 12, note % 12);
}

// Works in passes whose order matters. Phrases fill their columns first, since an echo may stand
// left of its source; echoes then copy finished cells; vibrato comes after both, so that it also
// reaches echoed notes; the level goes last into its own column.
s3m::Pattern Arranger::BuildPattern(const PatternDef& pattern) {
    s3m::Pattern out;
    const int channelCount = static_cast<int>(channels_.size());

    // The chord sounding on each row.
    std::vector<Chord> chords(Rows);
    if (!pattern.chords.empty()) {
        const int count = static_cast<int>(pattern.chords.size());
        // Eight chords last 8 rows each. The test also refuses more than 64 chords, as the
        // remainder is then 64.
        if (Rows % count != 0) Fail(pattern.line, "chords must split 64 rows evenly");
        Chord previous;
        for (int i = 0; i < count; ++i) {
            // "%" holds the chord before it. As the first entry it copies the default chord, so no
            // chord sounds there.
            Chord chord =
                pattern.chords[i] == "%" ? previous : ParseChord(pattern.chords[i], pattern.line);
            for (int r = 0; r < Rows / count; ++r) chords[i * (Rows / count) + r] = chord;
            previous = chord;
        }
    }

    std::vector<bool> written(channelCount, false);
    for (const ChannelLine& line : pattern.lines) {
        const ChannelDef& channel = Channel(line.channel, line.line);
        // The distance from the start of channels_ is the column in the pattern.
        const int index = static_cast<int>(&channel - channels_.data());
        if (written[index]) Fail(line.line, "channel " + channel.name + " given twice");
        if (channel.echo)
            Fail(line.line, "channel " + channel.name + " is an echo; it plays no phrases");
        written[index] = true;
        std::vector<int> transpose;
        const std::vector<std::string> rows = Expand(line, transpose);
        // The volume a note has when its token gives none. Samples are numbered from 1, hence the
        // - 1.
        const int defaultVolume =
            channel.instrument == 0 ? 64 : module_.samples[channel.instrument - 1].volume;
        for (int row = 0; row < Rows; ++row) {
            std::string token = rows[row];
            s3m::Cell& cell = out.At(row, index);
            // Both leave the cell empty, so a note begun earlier is neither cut nor struck again.
            if (token == "." || token == "=") continue;
            if (token == "^") {
                cell.note = s3m::NoteCut;
                continue;
            }
            std::string head = token;
            std::optional<int> volume;
            // The token is taken apart from its end: effect, then volume, then note. "$3:40!D05"
            // gives effect D with 05, volume 40 and the chord tone "$3". Splitting at ":" first
            // would leave the effect in the volume text.
            if (const std::size_t bang = head.find('!'); bang != std::string::npos) {
                const std::string effect = head.substr(bang + 1);
                if (effect.size() != 3 || effect[0] < 'A' || effect[0] > 'Z' ||
                    !std::isxdigit(static_cast<unsigned char>(effect[1])) ||
                    !std::isxdigit(static_cast<unsigned char>(effect[2]))) {
                    Fail(line.line, "effects are !Lxx (a letter and two hex digits): " + token);
                }
                cell.effect = s3m::Effect(effect[0]);
                cell.parameter =
                    static_cast<std::uint8_t>(std::stoi(effect.substr(1), nullptr, 16));
                head = head.substr(0, bang);
            }
            if (const std::size_t colon = head.find(':'); colon != std::string::npos) {
                volume = Number(head.substr(colon + 1), line.line, 0, 64);
                head = head.substr(0, colon);
            }
            // What a line's percent is applied to when the token has no volume of its own; a drum
            // hit replaces it with the letter's volume.
            int scaleBase = defaultVolume;
            if (head.empty()) {
                // Volume or effect only.
            } else if (head.size() == 1 && channel.drums.contains(head[0])) {
                const DrumHit& hit = channel.drums.at(head[0]);
                cell.note = NoteByte(hit.note);
                cell.instrument = static_cast<std::uint8_t>(hit.instrument);
                scaleBase = hit.volume;
                // Written out even at 100 percent, because the letter's volume need not be the
                // sample's default, which is what a cell without a volume plays at.
                if (!volume) volume = hit.volume;
            } else {
                if (channel.instrument == 0)
                    Fail(line.line, "channel " + channel.name + " has no instrument for " + token);
                int note = 0;
                if (head[0] == '$') {
                    const Chord& chord = chords[row];
                    if (chord.none)
                        Fail(line.line, "chord tone " + token + " where no chord sounds");
                    std::size_t end = 1;
                    while (end < head.size() && std::isdigit(static_cast<unsigned char>(head[end])))
                        ++end;
                    // A bare "$" leaves an empty string here and is refused as not a number.
                    const int degree = Number(head.substr(1, end - 1), line.line, 1, 15);
                    // Each "'" raises the tone an octave and each "," lowers it; several may
                    // follow one another.
                    int octave = 0;
                    for (std::size_t i = end; i < head.size(); ++i) {
                        if (head[i] == ',')
                            --octave;
                        else if (head[i] == '\'')
                            ++octave;
                        else
                            Fail(line.line, "bad chord tone " + token);
                    }
                    // Finds the lowest note at or above the channel's root that has the chord's
                    // pitch class. With root 40 (E-3) and a D chord (2), (2 - 4 + 12) % 12 = 10,
                    // so the result is 50, D-4. Adding 12 keeps the remainder from going negative.
                    int root = channel.root + ((chord.root - channel.root % 12) + 12) % 12;
                    // Degrees pick intervals by position, not by size: for the quality "5", {0, 7,
                    // 12}, $3 gives the fifth and $5 the octave.
                    const auto& iv = chord.intervals;
                    int offset = 0;
                    switch (degree) {
                        case 1:
                            offset = iv[0];
                            break;
                        case 3:
                            offset = iv[1];
                            break;
                        case 5:
                            offset = iv[2];
                            break;
                        case 7:
                            // A fourth interval is used whatever it is: 11 for "maj7", 14 for
                            // "add9". Chords with only three get 10, a minor seventh.
                            offset = iv.size() > 3 ? iv[3] : 10;
                            break;
                        case 8:
                            offset = 12;
                            break;
                        case 10:
                            offset = iv[1] + 12;
                            break;
                        case 12:
                            offset = iv[2] + 12;
                            break;
                        case 15:
                            offset = 24;
                            break;
                        default:
                            Fail(line.line, "chord tones are $1 $3 $5 $7 $8 $10 $12 $15: " + token);
                    }
                    // For "$5," on a C chord with root 36 this is 36 + 7 - 12 = 31.
                    note = root + offset + 12 * octave;
                } else {
                    // The phrase's shift moves named notes only; chord tones already follow the
                    // chords, and drum letters keep their pitch.
                    note = Note(head, line.line) + transpose[row];
                }
                if (note < 0 || note >= 120) Fail(line.line, "note out of range: " + token);
                cell.note = NoteByte(note);
                cell.instrument = static_cast<std::uint8_t>(channel.instrument);
            }
            // A cell with neither note nor volume is left alone, so a lone effect does not set a
            // volume. At 50 percent, a note without a volume on a sample of volume 48 gets 24.
            if (line.percent != 100 && (volume || cell.note != s3m::NoNote)) {
                volume = static_cast<int>(
                    std::lround(volume.value_or(scaleBase) * line.percent / 100.0));
            }
            // The clamp is needed because a line may ask for up to 400 percent, which would turn
            // 64 into 256.
            if (volume) cell.volume = static_cast<std::uint8_t>(std::clamp(*volume, 0, 64));
        }
    }

    // Echo channels repeat their source's notes and cuts later and softer.
    for (int index = 0; index < channelCount; ++index) {
        const ChannelDef& channel = channels_[index];
        if (!channel.echo) continue;
        // Build has already checked that the source exists and is not itself an echo, so its
        // column is complete by now.
        const ChannelDef& source = Channel(channel.echo->source, channel.line);
        const int from = static_cast<int>(&source - channels_.data());
        // The first rows of the echo stay empty, and notes in the source's last rows are not
        // carried over into the next pattern.
        for (int row = channel.echo->delay; row < Rows; ++row) {
            const s3m::Cell& original = out.At(row - channel.echo->delay, from);
            // Cells with only a volume or an effect are not repeated.
            if (original.note == s3m::NoNote) continue;
            s3m::Cell& cell = out.At(row, index);
            cell.note = original.note;
            // A cut was given no instrument, so it must not reach the sample lookup below.
            if (original.note == s3m::NoteCut) continue;
            cell.instrument = original.instrument;
            // A cell without a volume sounds at its sample's default, so the echo scales that: 48
            // at 50 percent gives 24.
            const int base = original.volume != s3m::NoVolume
                                 ? original.volume
                                 : module_.samples[original.instrument - 1].volume;
            cell.volume =
                static_cast<std::uint8_t>(std::lround(base * channel.echo->percent / 100.0));
        }
    }

    // Vibrato on notes held for more than two rows.
    for (int index = 0; index < channelCount; ++index) {
        const ChannelDef& channel = channels_[index];
        if (channel.vibrato == 0) continue;
        // Rows since the last note, or -1 while none sounds. After a note on row 0 the count is 1
        // on row 1 and 2 on row 2, where vibrato starts. A row with an effect of its own keeps it
        // but is still counted. Each pattern starts at -1, so a note held over from the one before
        // gets no vibrato.
        int since = -1;
        for (int row = 0; row < Rows; ++row) {
            s3m::Cell& cell = out.At(row, index);
            if (cell.note == s3m::NoteCut)
                since = -1;
            else if (cell.note != s3m::NoNote)
                since = 0;
            else if (since >= 0 && ++since >= 2 && cell.effect == 0) {
                cell.effect = s3m::Effect('H');
                cell.parameter = static_cast<std::uint8_t>(channel.vibrato);
            }
        }
    }

    // The level: global volume set on row 0 and wherever the line between
    // the level points moves it.
    std::vector<std::pair<int, int>> points = pattern.level;
    // Without level points the pattern plays at full volume.
    if (points.empty()) points.emplace_back(0, 64);
    std::sort(points.begin(), points.end());
    // No level is -1, so row 0 is always written and a pattern does not inherit the level the
    // previous one ended with.
    int last = -1;
    for (int row = 0; row < Rows; ++row) {
        // Rows before the first point take its volume, and rows from the last point on take that
        // one's.
        double level = points.front().second;
        if (row >= points.back().first) {
            level = points.back().second;
        } else {
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                const auto [r0, v0] = points[i];
                const auto [r1, v1] = points[i + 1];
                // From 0:64 to 32:32, row 8 gets 64 - 32 * 8 / 32 = 56. Two points on the same row
                // make an empty range, so the division by r1 - r0 is never reached with zero.
                if (row >= r0 && row < r1)
                    level = v0 + (v1 - v0) * static_cast<double>(row - r0) / (r1 - r0);
            }
        }
        const int value = static_cast<int>(std::lround(level));
        // Only changes of the rounded value are written, so a flat level costs one cell.
        if (value != last) {
            // This column belongs to no score channel, so the effect cannot overwrite one from a
            // phrase.
            s3m::Cell& cell = out.At(row, channelCount);
            cell.effect = s3m::Effect('V');
            cell.parameter = static_cast<std::uint8_t>(value);
            last = value;
        }
    }
    return out;
}

// Meant to be called once for each Arranger: it appends to module_, and a second call would add
// samples, channels and orders again.
s3m::Module Arranger::Build() {
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
        try {
            // Pushed in the order of definition, so that the sample numbers handed out by
            // ParseInstrument fit.
            module_.samples.push_back(Synthesize(instruments_[i]));
        } catch (const std::invalid_argument& error) {
            Fail(instrumentLines_[i], error.what());
        }
    }
    if (channels_.empty()) Fail(1, "no channels");
    if (channels_.size() + 1 > 16) {
        Fail(channels_.back().line, "more than 15 channels (one more holds the level)");
    }
    for (const ChannelDef& channel : channels_) {
        s3m::Channel c;
        // Pan 0 to 7 gives a setting in 0..7, the left group in S3M, and pan 8 to 15 one in 8..15,
        // the right group. Column 9 with pan 12 gets 8 + 9 % 8 = 9.
        c.setting = static_cast<std::uint8_t>(channel.pan < 8 ? module_.channels.size() % 8
                                                              : 8 + module_.channels.size() % 8);
        c.pan = static_cast<std::uint8_t>(channel.pan);
        module_.channels.push_back(c);
        if (channel.echo) {
            // Checked once for all channels before any pattern is built, even for an echo whose
            // source never plays.
            const ChannelDef& source = Channel(channel.echo->source, channel.line);
            if (source.echo)
                Fail(channel.line, "an echo repeats a channel that plays, not another echo");
        }
    }
    // The level's column. It must be added after the score's channels, because BuildPattern writes
    // to the index that equals their count.
    module_.channels.push_back(
        s3m::Channel{static_cast<std::uint8_t>(module_.channels.size() % 8), 7});

    std::map<std::string, int> patternIndex;
    for (const auto& [name, line] : orders_) {
        // A pattern is built at its first order and reused afterwards. One that no order names is
        // left out of the module, and its phrases and chords are not checked.
        if (!patternIndex.contains(name)) {
            const auto def = std::find_if(patterns_.begin(), patterns_.end(),
                                          [&](const PatternDef& p) { return p.name == name; });
            if (def == patterns_.end()) Fail(line, "unknown pattern " + name);
            // The size before the push is the index the new pattern will have.
            patternIndex[name] = static_cast<int>(module_.patterns.size());
            module_.patterns.push_back(BuildPattern(*def));
        }
        module_.orders.push_back(static_cast<std::uint8_t>(patternIndex.at(name)));
    }
    if (module_.orders.empty()) Fail(1, "no orders");
    return module_;
}

}  // namespace

// The source is used only as a name in error messages; nothing is read from it.
s3m::Module ArrangeScore(std::string_view text, const std::string& source) {
    return Arranger(text, source).Build();
}

std::vector<std::uint8_t> ComposeSong(std::string_view text, const std::string& source) {
    return s3m::WriteS3m(ArrangeScore(text, source));
}

}  // namespace qelth::tools::compose
