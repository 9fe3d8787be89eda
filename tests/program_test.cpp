// The built program, run as a user runs it: in a folder holding exel.s3m.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

using Outcome = ProgramOutcome;

// Each case stops the show at the module. The message belongs on standard output after the
// greeting, and standard error stays empty.
TEST(Program, FailuresPrintTheirLineAndExitWithOne) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> module;  // empty: no file at all
        const char* line;
    };
    // A MOD file has its four-byte tag at offset 1080. The 1083-byte case below ends one byte
    // before such a tag would be complete (1080 + 4 = 1084).
    std::vector<std::uint8_t> mod(2000, 0);
    std::copy_n("M.K.", 4, mod.begin() + 1080);
    const Case cases[] = {
        {"missing", {}, "MIDAS Error: File does not exist"},
        {"1083 bytes", std::vector<std::uint8_t>(1083, 0), "MIDAS Error: Unexpected end of file"},
        {"a MOD module", mod, "Error: Unknown module format"},
        {"17 channels", ShowLengthModule(17), "Error: Too many channels in module"},
    };
    for (const Case& c : cases) {
        // A new folder for each case: a module left by the case before would spoil a case like
        // "missing", which writes none.
        TempFolder folder;
        if (!c.module.empty()) WriteBytes(folder.Path() / "exel.s3m", c.module);
        const Outcome outcome = RunProgram(folder.Path(), "--headless");
        EXPECT_EQ(outcome.status, 1) << c.name;
        EXPECT_EQ(outcome.out, std::string("Screwing system...\n") + c.line + "\n") << c.name;
        EXPECT_EQ(outcome.err, "") << c.name;
    }
}

TEST(Program, HeadlessShowRunsToTheCredits) {
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    const Outcome outcome = RunProgram(folder.Path(), "--headless --seed 1");
    // The status check prints standard error, so a failed run shows its reason.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, ShowConsoleText);
}

TEST(Program, ShotsAreSavedAndTheSameSeedGivesTheSamePictures) {
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    const std::string shots = "--seed 3 --shot 0:40 a.png --shot 2.5 b.png";
    const Outcome first = RunProgram(folder.Path(), shots);
    ASSERT_EQ(first.status, 0) << first.err;
    // The show ends after the last shot, through ESC: the credits still come.
    EXPECT_EQ(first.out, ShowConsoleText);
    // Kept in memory because the second run writes to the same two names.
    const std::string a = ReadText(folder.Path() / "a.png");
    const std::string b = ReadText(folder.Path() / "b.png");
    ASSERT_GT(a.size(), 8u);
    // Byte 0 of a PNG is 0x89, so the letters start at 1. The size below starts with a zero byte,
    // so its string needs the explicit length 8; 0x0140 is 320 and 0xC8 is 200.
    EXPECT_EQ(a.substr(1, 3), "PNG");
    // IHDR: width and height, big-endian, at offsets 16 and 20.
    EXPECT_EQ(a.substr(16, 8), std::string("\0\0\x01\x40\0\0\0\xC8", 8));
    // Same folder, same arguments: the pictures must match byte for byte, not just look alike.
    ASSERT_EQ(RunProgram(folder.Path(), shots).status, 0);
    EXPECT_EQ(ReadText(folder.Path() / "a.png"), a);
    EXPECT_EQ(ReadText(folder.Path() / "b.png"), b);
}

TEST(Program, AShotThatCannotBeWrittenIsAnError) {
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    // The folder in the shot's path does not exist, and the program must report that rather than
    // create it or end with 0.
    const Outcome outcome = RunProgram(folder.Path(), "--shot 0:10 no/such/folder/a.png");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("cannot write no/such/folder/a.png"), std::string::npos)
        << outcome.err;
}

TEST(Program, CommandLineHelpAndMistakes) {
    // The folder stays empty, so help, version and a wrong option must all be answered without a
    // module.
    TempFolder folder;
    const Outcome help = RunProgram(folder.Path(), "--help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(help.out.rfind("Usage: qelth", 0), 0u);
    const Outcome version = RunProgram(folder.Path(), "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("qelth ", 0), 0u);
    const Outcome wrong = RunProgram(folder.Path(), "--frobnicate");
    // A bad command line gives 2, a failed run 1. The empty output shows that the greeting was not
    // reached.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("unknown option '--frobnicate'"), std::string::npos);
}

}  // namespace
}  // namespace qelth::testing
