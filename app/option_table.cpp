/*
 * Declares the command line's options as a constant table and turns option words into Options
 * fields and back. Each row carries its texts and a reader, a plain function that takes the words
 * after the option and either stores the value and returns an empty string, or returns a message
 * and leaves its field alone. ParseOptions drives this: FindOption picks the row, ArgumentWords
 * says how many words belong to it, and the row's read does the rest. ShowArguments goes the other
 * way, calling write on the rows marked changesShow. Nothing here is mutable: values land only in
 * the Options passed in.
 */
#include "app/option_table.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "app/options.hpp"

namespace qelth::app {
namespace {

using Words = std::vector<std::string>;

// The whole text must be the number: "12x" stops before the end and gives nothing, as do an empty
// text, a leading space or plus sign, and a value beyond 64 bits. A minus sign is accepted, so
// callers check the range themselves.
std::optional<std::int64_t> ParseWhole(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// The word at `index` when there is one and it is not empty.
const std::string* Word(OptionWords words, std::size_t index = 0) {
    // An empty word counts as missing, so `--seed ""` gets the same message as `--seed` at the end
    // of the line. The pointer leads into the caller's words and is good only as long as they are.
    return index < words.size() && !words[index].empty() ? &words[index] : nullptr;
}

// A whole number within the row's range, or nothing.
std::optional<std::int64_t> ReadNumber(const OptionRow& row, OptionWords words) {
    const std::string* text = Word(words);
    const std::optional<std::int64_t> number = text ? ParseWhole(*text) : std::nullopt;
    // Both ends of the range are allowed. A row without a range takes any 64-bit number, so a
    // reader that casts the result to a narrower type needs a range on its row.
    if (!number || (row.range && (*number < row.range->least || *number > row.range->most)))
        return std::nullopt;
    return number;
}

// Reads a file or folder name into a text field.
template <std::string Options::*Field>
std::string ReadName(const OptionRow& row, OptionWords words, Options& options) {
    const std::string* name = Word(words);
    if (name == nullptr) return NeedsMessage(row);
    // Any word that is not empty will do, whatever it begins with; this is how the "-" of
    // --frame-hashes gets through.
    options.*Field = *name;
    return {};
}

// The field is a template argument, so each switch gets a function of its own that fits the plain
// pointer OptionReader. It ignores the words and cannot fail; giving a switch twice changes
// nothing.
template <bool Options::*Field>
std::string ReadSwitch(const OptionRow&, OptionWords, Options& options) {
    options.*Field = true;
    return {};
}

// Uses the lower-case x, one of the two separators ParseSize accepts.
std::string SizeText(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Both terms are written even for a whole rate: 60 becomes "60/1".
std::string RateText(const Rate& rate) {
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

// A song time as it reads back to the same moment.
std::string MomentText(const SongMoment& moment) {
    // A moment given as POS:ROW keeps that form and is not turned into seconds.
    if (moment.at)
        return std::to_string(moment.at->position) + ":" + std::to_string(moment.at->row);
    // Seconds to the microsecond, rounded down: read back (rounded up to a
    // sample) that is the same sample, as a sample is 20.8 microseconds.
    const std::int64_t rate = platform::SampleRate;
    // Room for two 64-bit numbers at their longest (20 characters each), the point and the closing
    // zero: 42 characters.
    char text[48];
    // The fraction is padded to six digits because its leading zeros count. At 48000 samples a
    // second, sample 1 is 1'000'000 / 48000 = 20 microseconds, "0.000020"; read back that is 0.96
    // of a sample, rounded up to 1. Without the padding it would read as 0.20 seconds.
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(moment.sample / rate),
                  static_cast<long long>(moment.sample % rate * 1'000'000 / rate));
    return text;
}

// Used instead of NeedsMessage for the song time options, as it adds the accepted forms in
// brackets. A missing word and an unreadable one get the same message.
std::string SongTimeNeeded(const OptionRow& row) {
    return std::string(row.name) + " needs " + std::string(row.accepts) + " (" +
           std::string(platform::SongMomentForms) + ")";
}

// Reads a song time (POS:ROW or seconds) into a moment field.
template <std::optional<SongMoment> Options::*Field>
std::string ReadMoment(const OptionRow& row, OptionWords words, Options& options) {
    const std::string* text = Word(words);
    const auto moment = text ? platform::ParseSongMoment(*text) : std::nullopt;
    if (!moment) return SongTimeNeeded(row);
    // Given twice, the option keeps its last moment.
    options.*Field = *moment;
    return {};
}

// Printed as the note of the Scenes group. The limits are plain text here, while
// platform::ParseSongMoment does the reading, so a change there has to be repeated by hand.
constexpr std::string_view SongTimeForms =
    "Song times (AT): POS:ROW with POS 0 to 65535 and ROW 0 to 63, or seconds from 0 to 1000000, "
    "rounded up to the next 1/48000 s.";

// Rows refer to these entries by their group value. OptionGroups hands out this array, so its
// order is the one that counts, and a new OptionGroup value needs an entry here to be among them.
constexpr OptionGroupInfo Groups[] = {
    {OptionGroup::Show, "", ""},
    {OptionGroup::Export, "Export (on the offline machine, faster than real time):", ""},
    {OptionGroup::Scenes, "Scenes:", SongTimeForms},
    {OptionGroup::Diagnostics, "Diagnostics:", ""},
    {OptionGroup::Window, "Window:", ""},
    {OptionGroup::Program, "", ""},
};

// Every text is a string literal and the table lives as long as the program, so pointers to rows
// and views of their texts stay valid. The initializers have to follow the order of OptionRow's
// fields. Readers and writers are lambdas without captures, since only those convert to the plain
// function pointers of a row.
constexpr OptionRow Rows[] = {
    // How the show runs.
    {.name = "--headless",
     .help = "run on the offline machine: no window, no sound device, a virtual clock, many "
             "times faster than real time",
     .group = OptionGroup::Show,
     .read = ReadSwitch<&Options::headless>},
    {.name = "--shot",
     .argument = "AT FILE.png",
     .accepts = "a song time and a file: --shot AT FILE.png",
     .help = "save the picture visible at the first retrace at or after song time AT (POS:ROW "
             "such as 6:16, or seconds such as 83.5); may be repeated; implies --headless; the "
             "show ends after the last shot",
     .group = OptionGroup::Show,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const std::string* file = Word(words, 1);
         // Both words have to be there before words[0] is touched: `--shot 6:16` at the end of the
         // line passes only one word and ends here.
         if (words.size() < 2 || file == nullptr) return NeedsMessage(row);
         const auto moment = platform::ParseSongMoment(words[0]);
         if (!moment) {
             // With two words to get wrong, the message quotes the time that could not be read.
             return "--shot: '" + words[0] + "' is not a song time (" +
                    std::string(platform::SongMomentForms) + ")";
         }
         // Appends, where most options overwrite: each --shot adds one picture to the list.
         options.shots.push_back({*moment, *file});
         return {};
     }},
    {.name = "--seed",
     .argument = "N",
     .accepts = "a whole number",
     .range = NumberRange{0, 4294967295},
     .help = "fixed random seed (default: from the clock)",
     .group = OptionGroup::Show,
     .changesShow = true,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const auto seed = ReadNumber(row, words);
         if (!seed) return NeedsMessage(row);
         // The row's range ends at 2^32 - 1, so the cast loses nothing.
         options.seed = static_cast<std::uint32_t>(*seed);
         return {};
     },
     .write =
         [](const Options& options, Words& words) {
             // Tests whether a seed was given, not its value: 0 is a seed like any other and must
             // be passed on.
             if (options.seed) words.insert(words.end(), {"--seed", std::to_string(*options.seed)});
         }},
    {.name = "--unpaced",
     .help = "no frame pacing, as the original's undelayed loops: a copy takes no time, each poll "
             "of the song 1 ms of show time (up to about a thousand frames a second of show "
             "time; motion that follows frames speeds up)",
     .group = OptionGroup::Show,
     .changesShow = true,
     .read = [](const OptionRow&, OptionWords, Options& options) -> std::string {
         // Changes the mode only. After `--fps 30 --unpaced` the 30 is still stored, but the
         // writers go by the mode, so only --unpaced is passed on.
         options.pacing.mode = platform::Pacing::Mode::Unpaced;
         return {};
     },
     .write =
         [](const Options& options, Words& words) {
             if (options.pacing.mode == platform::Pacing::Mode::Unpaced)
                 words.push_back("--unpaced");
         }},
    {.name = "--fps",
     .argument = "N",
     .accepts = "a frame rate",
     .range = NumberRange{1, 10000},
     .help = "model a machine that draws at most N frames a second (default: at most one frame "
             "per retrace, 70.086 a second)",
     .group = OptionGroup::Show,
     .changesShow = true,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const auto rate = ReadNumber(row, words);
         if (!rate) return NeedsMessage(row);
         // Replaces mode and number together, so of --fps and --unpaced the later one on the
         // command line wins. The range of 1 to 10000 keeps the cast to int exact.
         options.pacing = {platform::Pacing::Mode::Rate, static_cast<int>(*rate)};
         return {};
     },
     .write =
         [](const Options& options, Words& words) {
             // The writer of --unpaced tests the same mode for another value, so at most one of
             // the two options is ever written.
             if (options.pacing.mode == platform::Pacing::Mode::Rate) {
                 words.insert(words.end(),
                              {"--fps", std::to_string(options.pacing.framesPerSecond)});
             }
         }},
    {.name = "--verbose",
     .help = "one line on stderr as each scene starts and returns",
     .group = OptionGroup::Show,
     .read = ReadSwitch<&Options::verbose>},
    {.name = "--song",
     .argument = "FILE",
     .accepts = "a file name of at most 255 characters",
     .help = "play FILE (an S3M module of at most 16 channels) instead of exel.s3m",
     .group = OptionGroup::Show,
     .changesShow = true,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         // The sound library takes names of at most 255 characters.
         const std::string* file = Word(words);
         // The size is counted in bytes, so a letter that takes two bytes in UTF-8 counts twice. A
         // name of 255 passes, one of 256 is refused.
         if (file == nullptr || file->size() > 255) return NeedsMessage(row);
         options.song = *file;
         return {};
     },
     // The copies of a recording play the very file the recording plays.
     .write =
         [](const Options& options, Words& words) {
             if (!options.song.empty()) words.insert(words.end(), {"--song", options.song});
         }},

    // Export.
    {.name = "--record",
     .argument = "FILE.mp4",
     .accepts = "a file name",
     .help = "record the show as an MP4 (H.264 and AAC) through ffmpeg (Debian package ffmpeg); "
             "a frame at every retrace",
     .group = OptionGroup::Export,
     .read = ReadName<&Options::record>},
    {.name = "--record-fps",
     .argument = "RATE",
     .accepts = "a frame rate from 1 to 1000, such as 60 or 30000/1001",
     .help = "frame rate of the recording, e.g. 60 or 30000/1001: the nearest retrace to each "
             "frame's time (default 70.086)",
     .group = OptionGroup::Export,
     .changesShow = true,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const std::string* text = Word(words);
         // ParseRate checks the limits of 1 to 1000 itself, as a rate can be a ratio or a decimal,
         // which ReadNumber cannot read. The row therefore has no range and spells its limits in
         // accepts.
         const auto rate = text ? ParseRate(*text) : std::nullopt;
         if (!rate) return NeedsMessage(row);
         options.recordRate = *rate;
         return {};
     },
     .write =
         [](const Options& options, Words& words) {
             // Written without a condition, so the default rate is passed on explicitly too.
             words.insert(words.end(), {"--record-fps", RateText(options.recordRate)});
         }},
    {.name = "--size",
     .argument = "WxH",
     .accepts = "a size of even numbers, at least 320x200, at most 16384 on a side and 139264 "
                "blocks of 16x16 in all (such as 8192x4352), the most H.264 allows; such as "
                "1280x960",
     .help = "picture size of the recording, even numbers, nearest neighbour upscaling (default "
             "1280x960); at most what H.264 allows (level 6.2): 16384 on a side, 139264 blocks "
             "of 16x16 (such as 8192x4352 or 7680x4320), and 16711680 blocks a second at the "
             "--record-fps rate",
     .group = OptionGroup::Export,
     .changesShow = true,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const std::string* text = Word(words);
         const auto size = text ? ParseSize(*text) : std::nullopt;
         // ParseSize only knows the general limits of a side; VideoSizeFits adds the rules for a
         // video: even sides, at least 320x200, and the block count. 8192x4352 is 512 x 272 =
         // 139264 blocks, just within the limit. The limit on blocks a second also depends on
         // --record-fps, which may come later on the line, so ParseOptions checks that at the end.
         if (!size || !VideoSizeFits(*size)) return NeedsMessage(row);
         options.videoSize = *size;
         return {};
     },
     .write =
         [](const Options& options, Words& words) {
             // Like the rate, the size is written even when it is the default.
             words.insert(words.end(), {"--size", SizeText(options.videoSize)});
         }},
    {.name = "--record-jobs",
     .argument = "N",
     .accepts = "a number of encoders",
     .range = NumberRange{1, 256},
     .help = "encode the video in chunks on N cores side by side (default: one per core this "
             "program may use, as many as fit in the free memory, or under the memory limit of its "
             "control group, at the --size; 1 encodes in one piece)",
     .group = OptionGroup::Export,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const auto jobs = ReadNumber(row, words);
         if (!jobs) return NeedsMessage(row);
         // The range of 1 to 256 keeps the cast exact.
         options.recordJobs = static_cast<int>(*jobs);
         return {};
     }},
    {.name = "--record-chunks",
     .argument = "N:FRAMES DIR",
     .accepts = "copies, a chunk length and a folder: --record-chunks N:FRAMES DIR (N from 1 to "
                "256)",
     .help = "internal, for the N copies --record shares out its work among: the picture only "
             "of the chunks of FRAMES frames whose numbers it reads on stdin (\"end\" when there "
             "are no more, a first \"layout N FRAMES\" for other copies and chunks; any other "
             "input ends it with status 2), as MP4s in DIR; give it the recording's --seed; "
             "prints \"CHUNK FRAMES-ENCODED\" lines on stdout",
     .group = OptionGroup::Export,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const std::string* share = Word(words, 0);
         const std::string* folder = Word(words, 1);
         // A missing first word gives npos as well, so the single test on colon below also
         // protects share from being used when it is null.
         const std::size_t colon = share ? share->find(':') : std::string::npos;
         // The text is split at the first colon: "4:250" gives 4 jobs and 250 frames. In "4:2:50"
         // the second part is "2:50", which is not a whole number, so the argument is refused.
         const auto jobs =
             colon != std::string::npos ? ParseWhole(share->substr(0, colon)) : std::nullopt;
         const auto frames =
             colon != std::string::npos ? ParseWhole(share->substr(colon + 1)) : std::nullopt;
         // The null tests come first because the comparisons after them read the values. The
         // limits are checked here and not by a range on the row, which describes a single number
         // only.
         if (!jobs || !frames || *jobs < 1 || *jobs > 256 || *frames < 1 || *frames > 1'000'000 ||
             folder == nullptr) {
             return NeedsMessage(row);
         }
         // The three parts are stored together, after all of them have passed, so a refused
         // argument leaves no half-filled value.
         options.recordChunks = RecordChunks{static_cast<int>(*jobs), *frames, *folder};
         return {};
     },
     .write =
         [](const Options& options, Words& words) {
             // The row is not marked changesShow, so ShowArguments never calls this writer; it has
             // to be called through the row.
             if (!options.recordChunks) return;
             const RecordChunks& chunks = *options.recordChunks;
             // The folder is a word of its own, matching the two words that ArgumentWords counts
             // in "N:FRAMES DIR".
             words.insert(words.end(),
                          {"--record-chunks",
                           std::to_string(chunks.jobs) + ":" + std::to_string(chunks.frames),
                           chunks.folder});
         }},
    {.name = "--park-states",
     .help = "for a window that seeks: run the show quietly and write the state at each scene's "
             "start on stdout (binary); give it the window's --seed",
     .group = OptionGroup::Export,
     .read = ReadSwitch<&Options::parkStates>},
    {.name = "--record-wav",
     .argument = "FILE.wav",
     .accepts = "a file name",
     .help = "write the show's sound as a WAV file",
     .group = OptionGroup::Export,
     .read = ReadName<&Options::recordWav>},
    {.name = "--frames",
     .argument = "DIR",
     .accepts = "a folder",
     .help = "write every frame of the recording as a 320x200 PNG",
     .group = OptionGroup::Export,
     .read = ReadName<&Options::framesDir>},

    // Where the show starts and stops.
    {.name = "--list-scenes",
     .help = "print the scenes in show order and exit",
     .group = OptionGroup::Scenes,
     .read = ReadSwitch<&Options::listScenes>},
    {.name = "--scene",
     .argument = "N|NAME",
     .accepts = "a scene number or name (see --list-scenes)",
     .help = "start the show at that scene (its number or name, as --list-scenes lists them), "
             "with the song and the picture where a full run has them",
     .group = OptionGroup::Scenes,
     .changesShow = true,
     .read = ReadName<&Options::scene>,
     .write =
         [](const Options& options, Words& words) {
             // ParseOptions refuses --scene together with --start, so options that came from it
             // write at most one of the two.
             if (!options.scene.empty()) words.insert(words.end(), {"--scene", options.scene});
         }},
    {.name = "--start",
     .argument = "AT",
     .accepts = "a song time",
     .help = "start the show at song time AT (POS:ROW, or seconds of the show) as a full run "
             "reaches it: from its first retrace at or after AT, with retraces and frames "
             "numbered as in the full show; not with --scene",
     .group = OptionGroup::Scenes,
     .changesShow = true,
     .read = ReadMoment<&Options::start>,
     .write =
         [](const Options& options, Words& words) {
             // MomentText keeps the form the moment was given in, so "6:16" is passed on as "6:16"
             // and not as seconds.
             if (options.start) words.insert(words.end(), {"--start", MomentText(*options.start)});
         }},
    {.name = "--until",
     .argument = "AT",
     .accepts = "a song time",
     .help = "end the show at song time AT (POS:ROW, or seconds of the show), as if ESC were "
             "held there; implies --headless",
     .group = OptionGroup::Scenes,
     .changesShow = true,
     .read = ReadMoment<&Options::until>,
     .write =
         [](const Options& options, Words& words) {
             if (options.until) words.insert(words.end(), {"--until", MomentText(*options.until)});
         }},

    // Diagnostics.
    {.name = "--frame-hashes",
     .argument = "FILE",
     .accepts = "a file name",
     .help = "write one line per retrace to FILE: its number, music time in samples, POS:ROW and "
             "hashes of the picture and the DAC (two runs with equal lists showed the same "
             "frames); FILE - writes them to standard output as they come (the console lines "
             "then go to standard error); implies --headless",
     .group = OptionGroup::Diagnostics,
     .read = ReadName<&Options::frameHashes>},

    // The window.
    {.name = "--fullscreen",
     .help = "start in fullscreen",
     .group = OptionGroup::Window,
     .read = ReadSwitch<&Options::fullscreen>},
    {.name = "--window",
     .argument = "WxH",
     .accepts = "a size from 1x1 to 16384x16384, such as 960x720",
     .help = "window size, 1x1 to 16384x16384 (default 960x720)",
     .group = OptionGroup::Window,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const std::string* text = Word(words);
         const auto size = text ? ParseSize(*text) : std::nullopt;
         // ParseSize's limits are all that apply here: unlike --size, a window may have odd sides.
         if (!size) return NeedsMessage(row);
         options.window = *size;
         return {};
     }},
    {.name = "--integer",
     .help = "scale the picture by whole numbers only",
     .group = OptionGroup::Window,
     .read = ReadSwitch<&Options::integerScaling>},
    {.name = "--present",
     .argument = "MODE",
     .accepts = "auto, vsync or immediate",
     .help = "how frames reach the screen: vsync (at each refresh of the display, the frame "
             "whose sound is heard then), immediate (each frame as its sound is heard; for "
             "variable-refresh displays) or auto (vsync where the renderer has it; the default)",
     .group = OptionGroup::Window,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const std::string* mode = Word(words);
         // The words must match exactly, in lower case. A missing word fails all three tests and
         // gets the same message as an unknown one.
         if (mode != nullptr && *mode == "auto") {
             options.present = Options::Present::Auto;
         } else if (mode != nullptr && *mode == "vsync") {
             options.present = Options::Present::VSync;
         } else if (mode != nullptr && *mode == "immediate") {
             options.present = Options::Present::Immediate;
         } else {
             return NeedsMessage(row);
         }
         return {};
     }},
    {.name = "--audio-latency",
     .argument = "MS",
     .accepts = "milliseconds",
     .range = NumberRange{0, 1000},
     .help = "the sound's latency on its way to the ear, which the picture waits for: "
             "beyond what the program handed over (a PulseAudio stream) or beyond SDL's "
             "buffer (SDL's drivers) (default: what the PulseAudio stream reports, or an "
             "estimate for SDL's driver)",
     .group = OptionGroup::Window,
     .read = [](const OptionRow& row, OptionWords words, Options& options) -> std::string {
         const auto ms = ReadNumber(row, words);
         if (!ms) return NeedsMessage(row);
         // 0 is within the range and stores an explicit latency of no milliseconds.
         options.audioLatencyMs = static_cast<int>(*ms);
         return {};
     }},
    {.name = "--stats",
     .help = "after the show, one line on stderr: the frames made, shown and never shown, "
             "presents that changed nothing, how late the frames were seen (mean, least, "
             "most), the sound's underruns and dropouts, seeks, the present mode",
     .group = OptionGroup::Window,
     .read = ReadSwitch<&Options::stats>},

    // The program itself.
    {.name = "--version",
     .help = "print the version and exit",
     .group = OptionGroup::Program,
     .read = ReadSwitch<&Options::version>},
    {.name = "--help",
     .alias = "-h",
     .help = "print this help and exit",
     .group = OptionGroup::Program,
     .read = ReadSwitch<&Options::help>},
};

}  // namespace

// Returns a view of the static array, valid for the whole run.
std::span<const OptionGroupInfo> OptionGroups() {
    return Groups;
}

// Like OptionGroups, a view and not a copy: row addresses taken from it are the ones FindOption
// returns.
std::span<const OptionRow> OptionTable() {
    return Rows;
}

// Compares the whole word, so neither a shortened name nor "--seed=5" finds a row. The first match
// wins, so names and aliases must be unique across the table.
const OptionRow* FindOption(std::string_view argument) {
    for (const OptionRow& row : Rows) {
        // Most rows have an empty alias. Without the test for that, an empty command-line word
        // would match the first of them.
        if (row.name == argument || (!row.alias.empty() && row.alias == argument)) return &row;
    }
    return nullptr;
}

// The argument text shown in the help also decides how many words are consumed: one more than its
// spaces. "WxH" is 1 word, "AT FILE.png" is 2 and a switch has 0. Adding a space to such a text
// therefore changes the parsing.
std::size_t ArgumentWords(const OptionRow& row) {
    if (row.argument.empty()) return 0;
    return 1 + static_cast<std::size_t>(std::count(row.argument.begin(), row.argument.end(), ' '));
}

std::string NeedsMessage(const OptionRow& row) {
    std::string message = std::string(row.name) + " needs " + std::string(row.accepts);
    // The range is appended to the accepts text, so a row with a range should not spell its limits
    // there too, or the message would give them twice.
    if (row.range) {
        message +=
            " from " + std::to_string(row.range->least) + " to " + std::to_string(row.range->most);
    }
    return message;
}

std::string SongMomentText(const platform::SongMoment& moment) {
    std::string text = MomentText(moment);
    // POS:ROW has to leave before the trimming below, which would turn "10:20" into "10:2".
    if (moment.at) return text;
    // Trailing zeros of the fraction read back as the same moment.
    while (text.back() == '0') text.pop_back();
    // Stripping stops at the point at the latest, so zeros of the whole seconds survive:
    // "100.000000" becomes "100." and then "100", while "83.500000" has already ended as "83.5".
    if (text.back() == '.') text.pop_back();
    return text;
}

// Options not marked changesShow, such as --record or --window, are left out. The words come in
// table order, whatever order the user gave.
std::vector<std::string> ShowArguments(const Options& options) {
    std::vector<std::string> words;
    for (const OptionRow& row : Rows) {
        // write is called without a null test, so a row that sets changesShow must have a writer.
        if (row.changesShow) row.write(options, words);
    }
    return words;
}

}  // namespace qelth::app
