// A reader that closes standard output early (`| head -1`): the show stops at
// the first write that fails, and the program ends as a closed pipe ends any
// program (SIGPIPE), or, when its caller ignores SIGPIPE, with the failed
// write's line and status 1. The pipe is a real one, closed by head.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

int Count(const std::string& text, const std::string& word) {
    int count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

TEST(ClosedPipe, TheShowStopsAtTheFirstFailedWriteAndEndsAsTheCallerExpects) {
    TempFolder folder;
    fs::copy_file(QELTH_SONG_FILE, folder.Path() / "exel.s3m");
    const std::string brokenPipe =
        "qelth: cannot write standard output: the program reading it has stopped\n";
    struct Case {
        const char* name;
        const char* pipeSignal;  // env's option for the program's SIGPIPE
        const char* options;
        int status;  // as the shell reports it: 141 is death by SIGPIPE
        bool message;
        int scenesAtMost;  // scenes started (--verbose): where it stopped
    };
    const Case cases[] = {
        // The hash list is written at every retrace: the first line after
        // head has gone fails, in the first scene.
        {"hashes, SIGPIPE as usual", "--default-signal=PIPE", "--frame-hashes -", 141, false, 1},
        {"hashes, SIGPIPE ignored", "--ignore-signal=PIPE", "--frame-hashes -", 1, true, 1},
        // The console's next line after the first comes with the credits.
        {"console, SIGPIPE as usual", "--default-signal=PIPE", "", 141, false, 10},
        {"console, SIGPIPE ignored", "--ignore-signal=PIPE", "", 1, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string command = "cd '" + folder.Path().string() +
                                    "' && exec /bin/bash -c \"env " + c.pipeSignal + " '" +
                                    QELTH_BINARY + "' --seed 1 --headless --verbose " + c.options +
                                    " 2>err.txt | head -1 >out.txt; exit \\${PIPESTATUS[0]}\"";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        const std::string err = ReadText(folder.Path() / "err.txt");
        EXPECT_EQ(Count(ReadText(folder.Path() / "out.txt"), "\n"), 1);
        EXPECT_LE(Count(err, " starts "), c.scenesAtMost) << err;
        const bool said =
            err.size() >= brokenPipe.size() &&
            err.compare(err.size() - brokenPipe.size(), brokenPipe.size(), brokenPipe) == 0;
        EXPECT_EQ(said, c.message) << err;
        EXPECT_EQ(Count(err, "cannot write"), c.message ? 1 : 0) << err;
    }
}

}  // namespace
}  // namespace qelth::testing
