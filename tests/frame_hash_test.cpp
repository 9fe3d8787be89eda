// The per-retrace hash list: what it hashes, the line it writes, and the
// program's --frame-hashes diagnostic.
#include "platform/frame_hash.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "platform/retrace_clock.hpp"
#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

using platform::HashBytes;

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The line without its last field (the DAC hash), and that field.
std::string Head(const std::string& line) {
    return line.substr(0, line.rfind(' '));
}
std::string Tail(const std::string& line) {
    return line.substr(line.rfind(' ') + 1);
}

TEST(FrameHash, EveryChangedByteChangesTheHash) {
    // Lengths around the 32-byte blocks and 8-byte words, and a whole frame
    // at the places where blocks, words and the tail meet.
    struct Case {
        std::size_t length;
        std::vector<std::size_t> changed;  // empty: every byte
    };
    const Case cases[] = {
        {1, {}},
        {31, {}},
        {45, {}},
        {768, {}},
        {platform::FrameBytes, {0, 7, 8, 31, 32, 33, 319, 320, 32000, 63992, 63999}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(c.length);
        for (std::size_t i = 0; i < c.length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
        const std::uint64_t original = HashBytes(bytes);
        EXPECT_EQ(HashBytes(bytes), original);
        std::vector<std::size_t> changed = c.changed;
        if (changed.empty()) {
            for (std::size_t i = 0; i < c.length; ++i) changed.push_back(i);
        }
        for (std::size_t at : changed) {
            for (std::uint8_t flip : {std::uint8_t{1}, std::uint8_t{0x80}}) {
                bytes[at] ^= flip;
                EXPECT_NE(HashBytes(bytes), original) << c.length << " bytes, byte " << at;
                bytes[at] ^= flip;
            }
        }
    }
    // The length counts: trailing zero bytes are not the same bytes.
    EXPECT_NE(HashBytes(std::vector<std::uint8_t>(64, 0)),
              HashBytes(std::vector<std::uint8_t>(65, 0)));
}

TEST(FrameHash, ValuesAreFixedSoListsFromOtherBuildsCompare) {
    // Lists from another build or platform are compared with these, so the
    // values themselves must never change (they were checked against a
    // separate implementation of the same steps).
    EXPECT_EQ(HashBytes({}), 0xdcc34c54a8e28e8du);
    EXPECT_EQ(HashBytes(std::vector<std::uint8_t>(platform::FrameBytes, 0)), 0xb526832f103b6c1du);
    std::vector<std::uint8_t> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(HashBytes(ramp), 0xbafbb1db272c387fu);
}

TEST(FrameHash, TheLineNamesTheRetraceAndHashesPictureAndDacApart) {
    std::vector<std::uint8_t> video(platform::FrameBytes, 3);
    platform::DacTable dac{};
    dac[255] = {63, 1, 2};
    auto line = [&] {
        const platform::OfflineMachine::Retrace retrace{12, 8220, {3, 17}, video.data(), dac};
        return platform::FrameHashLine(retrace);
    };
    const std::string first = line();
    std::istringstream fields(first);
    std::string index, sample, position, picture, colours;
    fields >> index >> sample >> position >> picture >> colours;
    EXPECT_EQ(index, "12");
    EXPECT_EQ(sample, "8220");
    EXPECT_EQ(position, "3:17");
    EXPECT_EQ(picture.size(), 16u);
    EXPECT_EQ(colours.size(), 16u);
    EXPECT_EQ(picture, Hex(HashBytes(video)));

    video[63999] = 4;
    const std::string pictureChanged = line();
    EXPECT_NE(Head(pictureChanged), Head(first));
    EXPECT_EQ(Tail(pictureChanged), Tail(first));

    dac[0].blue = 1;
    const std::string dacChanged = line();
    EXPECT_EQ(Head(dacChanged), Head(pictureChanged));
    EXPECT_NE(Tail(dacChanged), Tail(pictureChanged));
}

TEST(FrameHash, TheOptionNamesTheListFileAndDoesNotCountAsExport) {
    const app::ParseResult parsed = app::ParseOptions({"--frame-hashes", "h.txt", "--seed", "1"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.frameHashes, "h.txt");
    EXPECT_FALSE(parsed.options.Exporting());
}

TEST(FrameHash, TheProgramListsEveryRetraceOfTheRun) {
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    const std::string arguments = "--seed 2 --until 2 --frame-hashes h.txt";
    const ProgramOutcome outcome = RunProgram(folder.Path(), arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string list = ReadText(folder.Path() / "h.txt");
    std::istringstream lines(list);
    std::string line;
    std::int64_t expected = 1;
    for (; std::getline(lines, line); ++expected) {
        std::istringstream fields(line);
        std::int64_t index = 0, sample = 0;
        fields >> index >> sample;
        ASSERT_EQ(index, expected) << line;
        ASSERT_EQ(sample, platform::RetraceSample(index)) << line;
    }
    // The show ran to two seconds of music time, and ended in the second after.
    EXPECT_GE(expected - 1, platform::RetracesBy(2 * platform::SampleRate));
    EXPECT_LT(expected - 1, platform::RetracesBy(3 * platform::SampleRate));
    ASSERT_EQ(RunProgram(folder.Path(), arguments).status, 0);
    EXPECT_EQ(ReadText(folder.Path() / "h.txt"), list);

    const ProgramOutcome unwritable =
        RunProgram(folder.Path(), "--seed 2 --until 0.1 --frame-hashes no/such/folder/h.txt");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write no/such/folder/h.txt"), std::string::npos)
        << unwritable.err;
}

TEST(FrameHash, TheListGoesToStandardOutputAndAFileAppearsOnlyWhole) {
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    ASSERT_EQ(RunProgram(folder.Path(), "--seed 2 --until 1 --frame-hashes h.txt").status, 0);
    const std::string list = ReadText(folder.Path() / "h.txt");
    // "-": the same lines on stdout, nothing else there; the console's
    // lines go to stderr instead.
    const ProgramOutcome piped = RunProgram(folder.Path(), "--seed 2 --until 1 --frame-hashes -");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, list);
    EXPECT_EQ(piped.err, ShowConsoleText);
    // A run that fails leaves the old list as it was and nothing beside it.
    WriteBytes(folder.Path() / "exel.s3m", {1, 2, 3});
    const ProgramOutcome failed =
        RunProgram(folder.Path(), "--seed 2 --until 1 --frame-hashes h.txt");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(ReadText(folder.Path() / "h.txt"), list);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

}  // namespace
}  // namespace qelth::testing
