// A copy encoding chunks of a recording (--record-chunks) takes its orders on
// stdin. It trusts nothing there: every input ends with the right status and
// at most one line, and none makes it wait forever or spin. And a recording
// with more copies than chunks tells the copy left over "end" at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/export/record_chunks.hpp"
#include "app/options.hpp"
#include "media/output_target.hpp"
#include "platform/song_time.hpp"
#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

bool HaveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ChunkWorker, EveryInputEndsWithItsStatusAndOneLine) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    struct Case {
        const char* name;
        const char* input;  // a shell redirection of its standard input
        int status;
        std::string message;  // all of stderr
    };
    const Case cases[] = {
        // The recording sends "end" to a copy it has no chunk for.
        {"'end' first", "<<<'end'", 0, ""},
        {"nothing at all", "</dev/null", 2,
         "qelth: --record-chunks: standard input ended without 'end'\n"},
        {"closed", "<&-", 2,
         "qelth: --record-chunks: standard input is closed; the recording gives its orders "
         "there\n"},
        {"a chunk, then the input ends", "<<<'0'", 2,
         "qelth: --record-chunks: standard input ended without 'end'\n"},
        {"a word", "<<<'seven'", 2,
         "qelth: --record-chunks: 'seven' on standard input is not an order (a chunk number, "
         "'layout N FRAMES' or 'end')\n"},
        {"a negative chunk", "<<<'-1'", 2,
         "qelth: --record-chunks: '-1' on standard input is not an order (a chunk number, "
         "'layout N FRAMES' or 'end')\n"},
        {"a number with trailing text", "<<<'1x'", 2,
         "qelth: --record-chunks: '1x' on standard input is not an order (a chunk number, "
         "'layout N FRAMES' or 'end')\n"},
        {"an order after 'end'", "< <(printf 'end\\n2\\n')", 2,
         "qelth: --record-chunks: an order came after 'end' on standard input\n"},
        // The layout comes first, once, and within --record-chunks' ranges.
        {"a layout, then 'end'", "< <(printf 'layout 1 5\\nend\\n')", 0, ""},
        {"a layout after a chunk", "< <(printf '0\\nlayout 1 5\\n')", 2,
         "qelth: --record-chunks: a layout came after the first order on standard input\n"},
        {"a second layout", "< <(printf 'layout 1 5\\nlayout 1 6\\n')", 2,
         "qelth: --record-chunks: a layout came after the first order on standard input\n"},
        {"a layout of no frames", "<<<'layout 1 0'", 2,
         "qelth: --record-chunks: 'layout 1 0' on standard input is not an order (a chunk "
         "number, 'layout N FRAMES' or 'end')\n"},
        {"a layout of too many copies", "<<<'layout 257 5'", 2,
         "qelth: --record-chunks: 'layout 257 5' on standard input is not an order (a chunk "
         "number, 'layout N FRAMES' or 'end')\n"},
        {"control characters are not echoed", "< <(printf '\\033[2J\\n')", 2,
         "qelth: --record-chunks: '?[2J' on standard input is not an order (a chunk number, "
         "'layout N FRAMES' or 'end')\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path parts = folder.Path() / "parts";
        fs::remove_all(parts);
        fs::create_directory(parts);
        // A wall-clock limit: a copy that waits or spins forever is killed
        // (and fails with status 137).
        const std::string command = "cd '" + folder.Path().string() +
                                    "' && exec /bin/bash -c \"timeout --signal=KILL 60 '" +
                                    QELTH_BINARY +
                                    "' --seed 1 --until 0:8 --size 320x200 --record-chunks 1:10 "
                                    "parts " +
                                    c.input + " >out.txt 2>err.txt\"";
        const auto started = std::chrono::steady_clock::now();
        const int raw = std::system(command.c_str());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        EXPECT_EQ(ReadText(folder.Path() / "err.txt"), c.message);
        EXPECT_LT(seconds, 30.0);
        // Nothing was given it, or nothing it was given is usable.
        if (c.status == 0) {
            EXPECT_EQ(Names(parts), std::vector<std::string>{});
            EXPECT_EQ(ReadText(folder.Path() / "out.txt"), "");
        }
    }
}

// Three copies for two chunks: the third is told "end" before any chunk,
// ends with status 0, and the recording is complete.
TEST(ChunkWorker, TheRecordingGivesACopyNoChunk) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    // The copies find the song in their working folder, which is this one's.
    const fs::path before = fs::current_path();
    fs::current_path(folder.Path());
    app::Options options;
    options.until = platform::ParseSongMoment("2.0");
    options.videoSize = {320, 200};
    std::string error;
    const std::optional<media::OutputTarget> target =
        media::ResolveOutput((folder.Path() / "show.mp4").string(), media::OutputKind::File, error);
    ASSERT_TRUE(target) << error;
    {
        const std::unique_ptr<app::ChunkedVideo> video =
            app::ChunkedVideo::Start(QELTH_BINARY, options, 1, {3, 20}, *target, error);
        ASSERT_NE(video, nullptr) << error;
        // The recording's run has ended with 40 frames: chunks 0 and 1.
        const bool done = video->Wait(
            40, [] { return true; }, error);
        EXPECT_TRUE(done) << error;
        EXPECT_EQ(video->Encoded(), 40);
        const std::vector<media::VideoChunk> chunks = video->Chunks(40);
        ASSERT_EQ(chunks.size(), 2u);
        for (const media::VideoChunk& chunk : chunks)
            EXPECT_TRUE(fs::exists(video->Folder() / chunk.name)) << chunk.name;
    }
    fs::current_path(before);
}

}  // namespace
}  // namespace qelth::testing
