// --start AT: the show from its first retrace at or after AT as the full show
// reaches it, for every offline run; the moments it refuses; and moments
// (--start, --until, --shot) the show ends before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const fs::path& file) {
    std::istringstream text(ReadText(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

class StartFolder : public ::testing::Test {
  protected:
    void SetUp() override { fs::copy_file(QELTH_SONG_FILE, folder_.Path() / "exel.s3m"); }
    // The full show's lines for a pacing, made once.
    const std::vector<std::string>& Full(const std::string& pacing) {
        auto found = full_.find(pacing);
        if (found != full_.end()) return found->second;
        const ProgramOutcome outcome =
            RunProgram(folder_.Path(), "--seed 1 " + pacing + " --frame-hashes full.txt");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return full_[pacing] = LinesOf(folder_.Path() / "full.txt");
    }
    TempFolder folder_;
    std::map<std::string, std::vector<std::string>> full_;
};

// The retrace lines from --start equal the full show's from the first
// retrace at or after the moment (its number is the first line's).
TEST_F(StartFolder, FrameHashesAreTheFullShowsFromTheMoment) {
    const struct {
        const char* pacing;
        const char* at;
        const char* first;  // the first line's retrace number and sample
    } moments[] = {
        {"", "0", "1 685 "},
        {"", "5:62", "3213 2200497 "},          // the wireframe starts in this row
        {"", "120.5", "8446 5784437 "},         // inside the tunnel
        {"", "32:10", "17309 11854465 "},       // the fire's still credits picture
        {"", "275.875354", "19335 13242017 "},  // the last retrace
        {"--unpaced", "60", nullptr},
        {"--fps 20", "17:60", nullptr},
        {"--fps 20", "200.25", nullptr},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(std::string(moment.pacing) + " --start " + moment.at);
        const std::vector<std::string>& full = Full(moment.pacing);
        const ProgramOutcome outcome =
            RunProgram(folder_.Path(), std::string("--seed 1 ") + moment.pacing + " --start " +
                                           moment.at + " --frame-hashes start.txt");
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::string> lines = LinesOf(folder_.Path() / "start.txt");
        ASSERT_FALSE(lines.empty());
        if (moment.first != nullptr) {
            EXPECT_EQ(lines.front().rfind(moment.first, 0), 0u) << lines.front();
        }
        const std::size_t first = std::stoul(lines.front());
        ASSERT_GE(first, 1u);
        ASSERT_LE(first, full.size());
        EXPECT_EQ(lines, std::vector<std::string>(full.begin() + static_cast<long>(first) - 1,
                                                  full.end()));
        // The console is the show's.
        EXPECT_EQ(outcome.out, ShowConsoleText);
    }
}

// A scene jump at 20 frames a second: the wireframe's first copy waits for
// the title's last one, as in the full show.
TEST_F(StartFolder, SceneJumpKeepsThePacingOfCopies) {
    const std::vector<std::string>& full = Full("--fps 20");
    const ProgramOutcome outcome =
        RunProgram(folder_.Path(), "--seed 1 --fps 20 --scene 2 --frame-hashes jump.txt");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = LinesOf(folder_.Path() / "jump.txt");
    ASSERT_FALSE(lines.empty());
    const std::size_t first = std::stoul(lines.front());
    ASSERT_LE(first, full.size());
    EXPECT_EQ(lines,
              std::vector<std::string>(full.begin() + static_cast<long>(first) - 1, full.end()));
}

// The interleaved 16-bit samples of a WAV file the program wrote.
std::vector<std::int16_t> WavSamples(const fs::path& file) {
    const std::string bytes = ReadText(file);
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos) return {};
    std::vector<std::int16_t> samples((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
}

// The sound after --start is the full show's: notes struck seconds before
// the moment sound on as they do there (moments where a seek to the row
// alone gave 7 to 22 dB).
TEST_F(StartFolder, SoundFromTheMomentIsTheFullShows) {
    ASSERT_EQ(RunProgram(folder_.Path(), "--seed 1 --record-wav full.wav").status, 0);
    const std::vector<std::int16_t> full = WavSamples(folder_.Path() / "full.wav");
    for (const char* at : {"164.657", "270.875", "121.334"}) {
        SCOPED_TRACE(at);
        const ProgramOutcome outcome =
            RunProgram(folder_.Path(), std::string("--seed 1 --start ") + at +
                                           " --record-wav start.wav --frame-hashes start.txt");
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::int16_t> heard = WavSamples(folder_.Path() / "start.wav");
        // The first retrace's music time: "INDEX SAMPLE ...".
        const std::string firstLine = LinesOf(folder_.Path() / "start.txt").front();
        const long first = std::stol(firstLine.substr(firstLine.find(' ') + 1));
        const std::size_t count = 2 * 5 * 48000;  // 5 s
        ASSERT_GE(heard.size(), count);
        ASSERT_GE(full.size(), 2 * static_cast<std::size_t>(first) + count);
        double signal = 0, difference = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const double expected = full[2 * static_cast<std::size_t>(first) + k];
            signal += expected * expected;
            difference += (expected - heard[k]) * (expected - heard[k]);
        }
        EXPECT_GT(signal, 0.0);
        if (difference > 0) {
            EXPECT_GE(10 * std::log10(signal / difference), 60.0);
        }
    }
}

// Moments that cannot be: a bad command line (exit 2, before anything runs)
// or a start the show never reaches (exit 1, found by running).
TEST_F(StartFolder, RefusedMoments) {
    const struct {
        const char* arguments;
        int status;
        const char* message;
    } cases[] = {
        {"--start 10 --scene 3 --headless", 2, "--start and --scene"},
        {"--start 10 --until 9.5 --headless", 2, "--until 9.5 is not after --start"},
        {"--start 10 --until 10 --headless", 2, "--until 10 is not after --start"},
        {"--start 10:0 --until 9:63 --headless", 2, "--until 9:63 is not after --start"},
        {"--start 10 --shot 5 a.png", 2, "--shot 5 is not after --start"},
        {"--start 10:0 --shot 2:0 a.png", 2, "is not after --start"},
        {"--start 100 --until 2:0 --headless", 2, "is not after --start"},
        {"--start 300 --headless", 1, "qelth: the show ended before the song time of 300\n"},
        {"--start 40:0 --frame-hashes h.txt", 1, "the show ended before the song time of 40:0"},
        {"--start 1:2:3 --headless", 2, "--start needs a song time"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.arguments);
        const ProgramOutcome outcome =
            RunProgram(folder_.Path(), std::string("--seed 1 ") + bad.arguments);
        EXPECT_EQ(outcome.status, bad.status) << outcome.err;
        EXPECT_NE(outcome.err.find(bad.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(folder_.Path() / "a.png"));
    }
}

// A song time after the show's end is found only by running, and --start,
// --until and --shot say so the same way, by the time the user wrote (a
// shot also names its picture): one line, status 1, and nothing written
// (the hash list appears only when the run ends well).
TEST_F(StartFolder, MomentsAfterTheShowsEndAreOneLineAndStatus1) {
    const struct {
        const char* arguments;
        const char* message;  // all of stderr
    } cases[] = {
        {"--start 300 --headless --frame-hashes h.txt",
         "qelth: the show ended before the song time of 300\n"},
        {"--until 300 --frame-hashes h.txt", "qelth: the show ended before the song time of 300\n"},
        {"--until 99:0 --frame-hashes h.txt",
         "qelth: the show ended before the song time of 99:0\n"},
        {"--until 275.9", "qelth: the show ended before the song time of 275.9\n"},
        {"--start 10 --until 299.5 --headless",
         "qelth: the show ended before the song time of 299.5\n"},
        {"--shot 99:0 late.png",
         "qelth: the show ended before the song time of 99:0; late.png was not saved\n"},
        {"--shot 300.25 late.png",
         "qelth: the show ended before the song time of 300.25; late.png was not saved\n"},
        // The shot reached is saved; the one after the end is named.
        {"--shot 1:0 a.png --shot 99:0 late.png",
         "qelth: saved a.png (position 1, row 0)\n"
         "qelth: the show ended before the song time of 99:0; late.png was not saved\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove(folder_.Path() / "a.png");
        const ProgramOutcome outcome =
            RunProgram(folder_.Path(), std::string("--seed 1 ") + c.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.message);
        EXPECT_FALSE(fs::exists(folder_.Path() / "h.txt"));
        EXPECT_FALSE(fs::exists(folder_.Path() / "late.png"));
    }
    // The last retrace is at 275.875354 s: an --until there is reached.
    const ProgramOutcome last = RunProgram(folder_.Path(), "--seed 1 --until 275.875354");
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(last.err, "");
}

}  // namespace
}  // namespace qelth::testing
