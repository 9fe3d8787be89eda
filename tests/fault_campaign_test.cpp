// A standing fault campaign through the real program: a few hundred modules
// made from the project's song (bytes flipped, cut at every structural
// boundary, counts and fields made huge, 17 and 32 channels, other formats
// under its name), and the bad command lines and outputs the program must
// refuse. Every run has a wall-clock limit and must end cleanly: 0 with the
// credits, or 1 with exactly one line of the module-loading failure table,
// or the status and message its row names. Never a crash, a sanitizer
// report or a hang. Beside them: the song swapped for a named pipe while
// the program starts, and copies of a recording stopped by someone else.
// (The chunk copies' untrusted standard input is tests/chunk_worker_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "media/child_process.hpp"
#include "music/midas.hpp"
#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"
#include "tools/compose/score.hpp"
#include "tools/s3m/s3m_writer.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;
namespace s3m = tools::s3m;
using Bytes = std::vector<std::uint8_t>;

// A few rows in: the song plays about 8 rows a second. Seconds, not a
// position, so a module whose rows never move still ends.
constexpr const char* ShowArguments = "--headless --seed 1 --until 1";
// Normal runs take a tenth of a second, a sanitizer build a few times that.
constexpr int WallSeconds = 60;

const Bytes& Song() {
    static const Bytes song = [] {
        const std::string text = ReadText(QELTH_SONG_FILE);
        return Bytes(text.begin(), text.end());
    }();
    return song;
}

std::uint16_t Get16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}
void Put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// Where the parts of an S3M file begin, read from its header.
struct Layout {
    std::size_t orders = 0x60;
    std::size_t orderCount = 0, instrumentCount = 0, patternCount = 0;
    std::size_t instrumentPointers = 0, patternPointers = 0, panning = 0;
    std::vector<std::size_t> instruments;  // sample headers
    std::vector<std::size_t> samples;      // sample data
    std::vector<std::size_t> patterns;     // packed patterns
};

Layout ReadLayout(const Bytes& song) {
    Layout layout;
    layout.orderCount = Get16(song, 0x20);
    layout.instrumentCount = Get16(song, 0x22);
    layout.patternCount = Get16(song, 0x24);
    layout.instrumentPointers = layout.orders + layout.orderCount;
    layout.patternPointers = layout.instrumentPointers + 2 * layout.instrumentCount;
    layout.panning = layout.patternPointers + 2 * layout.patternCount;
    for (std::size_t i = 0; i < layout.instrumentCount; ++i) {
        const std::size_t header = std::size_t{Get16(song, layout.instrumentPointers + 2 * i)} * 16;
        layout.instruments.push_back(header);
        const std::size_t data =
            (std::size_t{song.at(header + 0x0D)} << 16 | Get16(song, header + 0x0E)) * 16;
        layout.samples.push_back(data);
    }
    for (std::size_t i = 0; i < layout.patternCount; ++i) {
        layout.patterns.push_back(std::size_t{Get16(song, layout.patternPointers + 2 * i)} * 16);
    }
    return layout;
}

// What a run may end with.
enum class Expect {
    Plays,     // 0 with the credits
    Line,      // 1 with exactly `line`
    Survives,  // either of those, with any line of the table
};

struct ModuleCase {
    ModuleCase(std::string caseName, std::function<Bytes()> bytes,
               Expect expected = Expect::Survives, std::string expectedLine = {})
        : name(std::move(caseName)),
          place([bytes](const fs::path& path) { WriteBytes(path, bytes()); }),
          expect(expected),
          line(std::move(expectedLine)) {}
    // A module that is not a file of bytes: `put` makes it at the path.
    ModuleCase(std::string caseName, std::function<void(const fs::path&)> put,
               std::string expectedLine)
        : name(std::move(caseName)),
          place(std::move(put)),
          expect(Expect::Line),
          line(std::move(expectedLine)) {}

    std::string name;
    std::function<void(const fs::path&)> place;
    Expect expect;
    std::string line;
};

std::vector<ModuleCase> ModuleCases() {
    const Layout layout = ReadLayout(Song());
    std::vector<ModuleCase> cases;
    auto edit = [](std::function<void(Bytes&)> change) {
        return [change] {
            Bytes bytes = Song();
            change(bytes);
            return bytes;
        };
    };

    cases.push_back({"the song", [] { return Song(); }, Expect::Plays});

    // Channels, through the S3M writer: the song's notes copied onto the
    // last channel, so the loader counts them all.
    for (const int channels : {16, 17, 32}) {
        cases.push_back({std::to_string(channels) + " channels",
                         [channels] {
                             s3m::Module module =
                                 tools::compose::ArrangeScore(ReadText(QELTH_SCORE_FILE));
                             module.channels = s3m::StereoChannels(channels);
                             for (s3m::Pattern& pattern : module.patterns) {
                                 for (int row = 0; row < s3m::RowsPerPattern; ++row) {
                                     pattern.At(row, channels - 1) = pattern.At(row, 0);
                                 }
                             }
                             return s3m::WriteS3m(module);
                         },
                         channels <= 16 ? Expect::Plays : Expect::Line,
                         channels <= 16 ? "" : "Error: Too many channels in module"});
    }

    // Cut at every structural boundary, and one byte either side.
    std::set<std::size_t> cuts = {0, 1, 44, 47, 48, 95, 96, 1083, 1084, 1085};
    for (const std::size_t at : {layout.orders + layout.orderCount, layout.patternPointers,
                                 layout.panning, layout.panning + 32}) {
        cuts.insert(at);
    }
    for (std::size_t i = 0; i < layout.instruments.size(); ++i) {
        for (const std::size_t at :
             {layout.instruments[i], layout.instruments[i] + 0x10, layout.instruments[i] + 0x50,
              layout.samples[i], layout.samples[i] + 1}) {
            cuts.insert(at);
        }
    }
    for (const std::size_t pattern : layout.patterns) {
        for (const std::size_t at :
             {pattern, pattern + 1, pattern + 2, pattern + 2 + Get16(Song(), pattern) / 2}) {
            cuts.insert(at);
        }
    }
    cuts.insert(Song().size() - 1);
    for (const std::size_t cut : cuts) {
        if (cut >= Song().size()) continue;
        const Expect expect = cut < 1084 ? Expect::Line : Expect::Survives;
        cases.push_back({"cut at " + std::to_string(cut),
                         [cut] { return Bytes(Song().begin(), Song().begin() + cut); }, expect,
                         "MIDAS Error: Unexpected end of file"});
    }

    // Counts and fields made huge (or zero).
    struct Field {
        std::string name;
        std::size_t at;
        int width;  // bytes
        std::uint32_t value;
    };
    std::vector<Field> fields = {
        {"order count", 0x20, 2, 0xFFFF},
        {"order count", 0x20, 2, 0x8000},
        {"order count", 0x20, 2, 0},
        {"instrument count", 0x22, 2, 0xFFFF},
        {"instrument count", 0x22, 2, 0},
        {"pattern count", 0x24, 2, 0xFFFF},
        {"pattern count", 0x24, 2, 0},
        {"flags", 0x26, 2, 0xFFFF},
        {"tracker version", 0x28, 2, 0xFFFF},
        {"sample format", 0x2A, 2, 0xFFFF},
        {"global volume", 0x30, 1, 255},
        {"speed", 0x31, 1, 0},
        {"speed", 0x31, 1, 255},
        {"tempo", 0x32, 1, 0},
        {"tempo", 0x32, 1, 255},
        {"master volume", 0x33, 1, 255},
        {"default panning", 0x35, 1, 0},
        {"first order", 0x60, 1, 0xFF},
        {"first order", 0x60, 1, 0xFE},
        {"first order", 0x60, 1, 200},
        {"first instrument at", layout.instrumentPointers, 2, 0xFFFF},
        {"first pattern at", layout.patternPointers, 2, 0xFFFF},
        {"first pattern at", layout.patternPointers, 2, 0},
    };
    for (std::size_t i = 0; i < layout.instruments.size(); i += 4) {
        const std::size_t header = layout.instruments[i];
        const std::string which = "sample " + std::to_string(i + 1) + " ";
        for (const Field& f : std::vector<Field>{
                 {which + "type", header, 1, 0xFF},
                 {which + "data at", header + 0x0D, 1, 0xFF},
                 {which + "length", header + 0x10, 4, 0xFFFFFFFF},
                 {which + "length", header + 0x10, 4, 0x7FFFFFFF},
                 {which + "loop start", header + 0x14, 4, 0xFFFFFFFF},
                 {which + "loop end", header + 0x18, 4, 0xFFFFFFFF},
                 {which + "volume", header + 0x1C, 1, 255},
                 {which + "packing", header + 0x1E, 1, 255},
                 {which + "flags", header + 0x1F, 1, 255},
                 {which + "rate", header + 0x20, 4, 0},
                 {which + "rate", header + 0x20, 4, 0xFFFFFFFF},
             }) {
            fields.push_back(f);
        }
    }
    for (std::size_t i = 0; i < layout.patterns.size(); i += 6) {
        const std::string which = "pattern " + std::to_string(i) + " ";
        fields.push_back({which + "length", layout.patterns[i], 2, 0xFFFF});
        fields.push_back({which + "length", layout.patterns[i], 2, 0});
    }
    for (const Field& f : fields) {
        cases.push_back({f.name + " " + std::to_string(f.value), edit([f](Bytes& bytes) {
                             if (f.width == 1) bytes.at(f.at) = static_cast<std::uint8_t>(f.value);
                             if (f.width == 2) Put16(bytes, f.at, f.value);
                             if (f.width == 4) Put32(bytes, f.at, f.value);
                         })});
    }
    // Every channel switched off, every channel an AdLib one.
    for (const std::uint8_t setting : {std::uint8_t{0xFF}, std::uint8_t{16}}) {
        cases.push_back({"channels set to " + std::to_string(setting),
                         edit([setting](Bytes& b) { std::memset(b.data() + 0x40, setting, 32); })});
    }
    cases.push_back({"no signature", edit([](Bytes& b) { b.at(44) = 'X'; }), Expect::Line,
                     "Error: Unknown module format"});

    // Bytes flipped: in the parts that say where everything is, and anywhere.
    std::mt19937 random(1234);
    const std::size_t structure = layout.panning + 32;
    std::vector<std::size_t> headers = layout.instruments;
    headers.insert(headers.end(), layout.patterns.begin(), layout.patterns.end());
    for (int n = 0; n < 200; ++n) {
        const int flips = 1 + n % 4;
        std::vector<std::pair<std::size_t, std::uint8_t>> changes;
        for (int k = 0; k < flips; ++k) {
            std::size_t at = 0;
            if (n < 80) {
                at = random() % structure;
            } else if (n < 160) {
                const std::size_t header = headers[random() % headers.size()];
                at = header + random() % 0x50;
            } else {
                at = random() % Song().size();
            }
            changes.emplace_back(at, static_cast<std::uint8_t>(1 + random() % 255));
        }
        std::string name = "flipped";
        for (const auto& [at, mask] : changes) name.append(" ").append(std::to_string(at));
        cases.push_back({name, edit([changes](Bytes& b) {
                             for (const auto& [at, mask] : changes) b.at(at) ^= mask;
                         })});
    }

    // Other formats under the song's name.
    auto padded = [](std::string head, std::size_t size) {
        Bytes bytes(head.begin(), head.end());
        bytes.resize(size, 0x55);
        return bytes;
    };
    Bytes mod(2108, 0);
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    const std::string unknown = "Error: Unknown module format";
    const std::string eof = "MIDAS Error: Unexpected end of file";
    cases.push_back({"a MOD module", [mod] { return mod; }, Expect::Line, unknown});
    cases.push_back({"an XM header", [padded] { return padded("Extended Module: x", 4000); },
                     Expect::Line, unknown});
    cases.push_back(
        {"an IT header", [padded] { return padded("IMPM", 4000); }, Expect::Line, unknown});
    cases.push_back({"a WAV file", [padded] { return padded("RIFF\x24\x10\0\0WAVEfmt ", 4136); },
                     Expect::Line, unknown});
    cases.push_back({"a PNG file", [padded] { return padded("\x89PNG\r\n\x1a\n", 3000); },
                     Expect::Line, unknown});
    cases.push_back({"the score as text",
                     [] {
                         const std::string text = ReadText(QELTH_SCORE_FILE);
                         return Bytes(text.begin(), text.end());
                     },
                     Expect::Line, unknown});
    cases.push_back({"an empty file", [] { return Bytes{}; }, Expect::Line, eof});
    cases.push_back({"1083 bytes of SCRM",
                     [padded] { return padded(std::string(44, ' ') + "SCRM", 1083); }, Expect::Line,
                     eof});
    cases.push_back({"1084 bytes of an S3M header",
                     [] { return Bytes(Song().begin(), Song().begin() + 1084); }});

    // Not a regular file: not openable, at once, without waiting on it.
    const std::string missing = "MIDAS Error: File does not exist";
    using Put = std::function<void(const fs::path&)>;
    cases.emplace_back("no file", Put([](const fs::path&) {}), missing);
    cases.emplace_back("a named pipe", Put([](const fs::path& p) { mkfifo(p.c_str(), 0644); }),
                       missing);
    cases.emplace_back("a folder", Put([](const fs::path& p) { fs::create_directory(p); }),
                       missing);
    cases.emplace_back("a link to a device",
                       Put([](const fs::path& p) { fs::create_symlink("/dev/zero", p); }), missing);
    cases.emplace_back("a dangling link",
                       Put([](const fs::path& p) { fs::create_symlink("nowhere", p); }), missing);
    cases.emplace_back("a link to a named pipe", Put([](const fs::path& p) {
                           mkfifo((p.string() + ".fifo").c_str(), 0644);
                           fs::create_symlink(p.filename().string() + ".fifo", p);
                       }),
                       missing);
    return cases;
}

// Every line the module-loading failure table allows.
const std::set<std::string>& TableLines() {
    static const std::set<std::string> lines = [] {
        std::set<std::string> all = {"Error: Unknown module format",
                                     "Error: Too many channels in module"};
        for (int code = 1; code < music::midas::errCount; ++code) {
            all.insert(std::string("MIDAS Error: ") + music::midas::ErrorMessage(code));
        }
        return all;
    }();
    return lines;
}

// No sanitizer, no crash report, on top of the status and console checks.
void ExpectNoReport(const ProgramOutcome& outcome, const std::string& name) {
    for (const char* report : {"AddressSanitizer", "LeakSanitizer",
                               "runtime error:", "ThreadSanitizer", "terminate called"}) {
        EXPECT_EQ(outcome.err.find(report), std::string::npos) << name << ":\n" << outcome.err;
    }
}

// The cases are run in this many groups, so the test runner can spread them.
constexpr int Groups = 16;

class ModuleFaults : public ::testing::TestWithParam<int> {};

TEST_P(ModuleFaults, EndCleanlyWithTheCreditsOrTheTablesLine) {
    const std::vector<ModuleCase> cases = ModuleCases();
    ASSERT_GT(cases.size(), 300u);
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < cases.size(); i += Groups) {
        const ModuleCase& c = cases[i];
        TempFolder folder;
        c.place(folder.Path() / "exel.s3m");
        const ProgramOutcome outcome =
            RunProgramWith(folder.Path(), ShowArguments, {"", WallSeconds});
        ExpectNoReport(outcome, c.name);
        const bool plays = outcome.status == 0 && outcome.out == ShowConsoleText;
        const std::string prefix = "Screwing system...\n";
        std::string line;
        if (outcome.status == 1 && outcome.out.rfind(prefix, 0) == 0 &&
            outcome.out.back() == '\n') {
            line = outcome.out.substr(prefix.size(), outcome.out.size() - prefix.size() - 1);
        }
        switch (c.expect) {
            case Expect::Plays:
                EXPECT_TRUE(plays) << c.name << ": status " << outcome.status << "\n"
                                   << outcome.out << outcome.err;
                break;
            case Expect::Line:
                EXPECT_EQ(outcome.status, 1) << c.name << "\n" << outcome.err;
                EXPECT_EQ(line, c.line) << c.name << "\n" << outcome.out;
                break;
            case Expect::Survives:
                EXPECT_TRUE(plays || TableLines().count(line) == 1)
                    << c.name << ": status " << outcome.status << "\n"
                    << outcome.out << outcome.err;
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Campaign, ModuleFaults, ::testing::Range(0, Groups));

// Command lines and outputs the program must refuse, each with the status
// and the message it must give, before any of the show runs.
TEST(CommandLineFaults, AreRefusedWithTheirStatusAndMessage) {
    TempFolder folder;
    const Bytes song = ShowLengthModule();
    WriteBytes(folder.Path() / "exel.s3m", song);
    mkfifo((folder.Path() / "fifo").c_str(), 0644);
    fs::create_directory(folder.Path() / "full");
    WriteBytes(folder.Path() / "full" / "x", {1});
    // The song under other names: a link and a second name of its file.
    fs::create_symlink("exel.s3m", folder.Path() / "song-link");
    fs::create_hard_link(folder.Path() / "exel.s3m", folder.Path() / "song-too");
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        // Targets that are not regular files, and folders that are in use.
        {"--record-wav fifo", 2, "cannot write fifo: it is a named pipe"},
        {"--record full", 2, "cannot write full: it is a folder"},
        {"--frames full", 2, "cannot write frames to full: the folder is not empty"},
        {"--shot 1:0 full", 2, "cannot write full: it is a folder"},
        // Two outputs, one file.
        {"--record x --record-wav x", 2, "name the same file"},
        {"--shot 1:0 a.png --shot 2:0 a.png", 2, "name the same file"},
        // The list of frame hashes is an output like the others.
        {"--frame-hashes fifo", 2, "cannot write fifo: it is a named pipe"},
        {"--frame-hashes /dev/null", 2, "cannot write /dev/null: it is a character device"},
        {"--frame-hashes full", 2, "cannot write full: it is a folder"},
        {"--record-wav w.wav --frame-hashes w.wav", 2,
         "--record-wav w.wav and --frame-hashes w.wav name the same file"},
        {"--frames out --frame-hashes out/h.txt", 2,
         "--frame-hashes out/h.txt is inside the folder of --frames out"},
        // The song being played is never an output, by any of its names.
        {"--frame-hashes exel.s3m", 2,
         "--frame-hashes exel.s3m would replace the song being played, exel.s3m"},
        {"--record-wav exel.s3m", 2,
         "--record-wav exel.s3m would replace the song being played, exel.s3m"},
        {"--shot 0:4 exel.s3m", 2, "--shot exel.s3m would replace the song being played, exel.s3m"},
        {"--record song-link", 2, "--record song-link would replace the song being played"},
        {"--shot 0:4 song-too", 2, "--shot song-too would replace the song being played"},
        {"--frames exel.s3m", 2, "--frames exel.s3m would replace the song being played"},
        {"--record-wav ./../" + folder.Path().filename().string() + "/exel.s3m", 2,
         "would replace the song being played, exel.s3m"},
        // Shots that cannot be written.
        {"--shot 1:0 ''", 2, "--shot needs a song time and a file"},
        {"--shot 1:0 none/a.png", 1, "cannot write none/a.png: no such folder"},
        // Times and numbers out of range, NaN and infinity.
        {"--shot 2e14 a.png", 2, "seconds from 0 to 1000000"},
        {"--until 3e14", 2, "seconds from 0 to 1000000"},
        {"--scene tunnel --until 3e14", 2, "seconds from 0 to 1000000"},
        {"--until nan", 2, "seconds from 0 to 1000000"},
        {"--until -inf", 2, "seconds from 0 to 1000000"},
        {"--until 70000:0", 2, "POS 0 to 65535 and ROW 0 to 63"},
        {"--seed 1e99", 2, "from 0 to 4294967295"},
        {"--fps inf", 2, "from 1 to 10000"},
        {"--record-fps nan", 2, "from 1 to 1000"},
        {"--window 0x0", 2, "from 1x1 to 16384x16384"},
        // Sizes the encoder cannot take.
        {"--record a.mp4 --size 16384x16384", 2, "139264 blocks of 16x16 in all"},
        {"--record a.mp4 --size 20000x200", 2, "at most 16384 on a side"},
    };
    for (const Case& c : cases) {
        const ProgramOutcome outcome =
            RunProgramWith(folder.Path(), "--seed 1 " + c.arguments, {"", WallSeconds});
        ExpectNoReport(outcome, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.arguments << ": " << outcome.err;
        // One line of ours (a bad command line adds a hint to --help).
        std::size_t ours = outcome.err.rfind("qelth: ", 0) == 0 ? 1 : 0;
        for (std::size_t at = outcome.err.find("\nqelth: "); at != std::string::npos;
             at = outcome.err.find("\nqelth: ", at + 1)) {
            ++ours;
        }
        EXPECT_EQ(ours, 1u) << c.arguments << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.arguments;
        const std::string now = ReadText(folder.Path() / "exel.s3m");
        ASSERT_EQ(Bytes(now.begin(), now.end()), song) << c.arguments << " changed the song";
    }
}

// The song's name swapped between a named pipe and a song, as fast as the
// file system renames, while the program starts again and again for five
// seconds: the song is opened once (never waiting) and what was opened is
// checked, so a pipe put there is refused at once and never waited on. (A
// program that looked at the name and then opened it hung in about half of
// these runs.)
TEST(RaceFaults, ASongSwappedForANamedPipeNeverHangs) {
    TempFolder folder;
    const fs::path song = folder.Path() / "exel.s3m";
    WriteBytes(folder.Path() / "song", ShowLengthModule());
    fs::create_hard_link(folder.Path() / "song", song);
    std::atomic<bool> stop = false;
    std::atomic<int> renames = 0;
    std::thread swapper([&] {
        const fs::path stage = folder.Path() / "stage";
        for (int i = 0; !stop; ++i) {
            if (i % 2 == 0) {
                mkfifo(stage.c_str(), 0644);
            } else {
                link((folder.Path() / "song").c_str(), stage.c_str());
            }
            if (std::rename(stage.c_str(), song.c_str()) == 0) ++renames;
        }
    });
    // Five seconds, and on (to at most thirty) until runs have met both the
    // song and the pipe: a sanitizer build starts only a few in five.
    const auto start = std::chrono::steady_clock::now();
    int runs = 0, hangs = 0;
    std::set<std::string> endings;
    auto going = [&] {
        const auto spent = std::chrono::steady_clock::now() - start;
        return runs < 200 && spent < std::chrono::seconds(30) &&
               (spent < std::chrono::seconds(5) || endings.size() < 2);
    };
    while (going()) {
        // A hang ends at the limit, and the loop's time is then spent.
        const ProgramOutcome outcome =
            RunProgramWith(folder.Path(), "--headless --seed 1 --until 0.05", {"", 5});
        ++runs;
        ExpectNoReport(outcome, "run " + std::to_string(runs));
        if (outcome.status == 137) {
            ++hangs;
        } else if (outcome.status == 0) {
            endings.insert("played");
        } else {
            EXPECT_EQ(outcome.status, 1) << outcome.err;
            EXPECT_EQ(outcome.out, "Screwing system...\nMIDAS Error: File does not exist\n");
            endings.insert("refused");
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(hangs, 0) << "of " << runs << " runs";
    // The race was run: thousands of renames, and some runs found the song,
    // some the pipe.
    EXPECT_GT(renames, 1000);
    EXPECT_EQ(endings.size(), 2u) << runs << " runs";
}

// The processes whose parent is `parent` and whose command line holds
// `word`, from /proc.
std::vector<pid_t> ChildrenWith(pid_t parent, const std::string& word) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent) continue;
        std::ifstream command(entry.path() / "cmdline");
        const std::string text((std::istreambuf_iterator<char>(command)),
                               std::istreambuf_iterator<char>());
        if (text.find(word) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// A copy encoding chunks of a recording stopped by someone else than the
// user (the out-of-memory killer's SIGKILL, a kill from another terminal):
// the recording says which signal stopped a copy, never that it was itself
// interrupted, and leaves nothing.
TEST(CopyFaults, ACopyStoppedBySomeoneElseIsSaidSo) {
    if (!media::FindInPath("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    struct Case {
        int signal;
        const char* line;
    };
    const Case cases[] = {
        {SIGKILL,
         "qelth: cannot write a.mp4: a copy of the encoder was killed by signal 9 (SIGKILL; out "
         "of memory?)\n"},
        {SIGTERM, "qelth: cannot write a.mp4: a copy of the encoder was stopped by SIGTERM\n"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
        const std::string binary = QELTH_BINARY;
        std::vector<std::string> words = {
            binary, "--seed", "1", "--record", "a.mp4", "--size", "320x200", "--record-jobs", "2"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.Path().c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string errors =
            (folder.Path() / ".." / (folder.Path().filename().string() + ".err"))
                .lexically_normal()
                .string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        std::vector<pid_t> copies;
        for (int i = 0; i < 1000 && copies.size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            copies = ChildrenWith(pid, "--record-chunks");
        }
        ASSERT_EQ(copies.size(), 2u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // at work
        kill(copies[0], c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string said = ReadText(errors);
        fs::remove(errors);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << said;
        EXPECT_EQ(said, c.line);
        // Nothing left: no video, no hidden temporaries.
        EXPECT_FALSE(fs::exists(folder.Path() / "a.mp4"));
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path())) ++entries;
        EXPECT_EQ(entries, 1u) << "only the song";
    }
}

}  // namespace
}  // namespace qelth::testing
