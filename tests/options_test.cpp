// The command line of export, scene jumps and the window.
#include <gtest/gtest.h>

#include "app/options.hpp"
#include "live/live_machine.hpp"
#include "tests/module_fixtures.hpp"

namespace qelth::testing {
namespace {

using app::ParseOptions;
using app::Rate;
using app::Size;

// Feeds argument lists to ParseOptions and checks the two halves of its result: an error text,
// empty when the command line is accepted, and the options read from it. Most tests walk a table
// of cases, so a new rule usually needs just a new row. The last two tests turn to the window
// instead, calling functions of LiveMachine that need no running show: one places the picture, one
// picks a screenshot name. The tests share no state.
TEST(ExportOptions, AcceptsEveryOption) {
    const auto result =
        ParseOptions({"--record", "out.mp4", "--record-fps", "60", "--size", "1440x1080",
                      "--record-wav", "out.wav", "--frames", "pictures", "--scene", "tunnel",
                      "--until", "12:32", "--fullscreen", "--window", "800x600", "--integer"});
    // ASSERT stops the test here if the command line was refused, so the checks below don't report
    // a string of fields that were not read.
    ASSERT_EQ(result.error, "");
    const app::Options& options = result.options;
    EXPECT_EQ(options.record, "out.mp4");
    EXPECT_EQ(options.recordRate, (Rate{60, 1}));
    EXPECT_EQ(options.videoSize, (Size{1440, 1080}));
    EXPECT_EQ(options.recordWav, "out.wav");
    EXPECT_EQ(options.framesDir, "pictures");
    EXPECT_EQ(options.scene, "tunnel");
    // Both levels are tested before the next line reads through them: until may be empty, and so
    // may the at inside it. Dereferencing an empty optional is undefined behaviour.
    ASSERT_TRUE(options.until && options.until->at);
    EXPECT_EQ(*options.until->at, (platform::PlayPosition{12, 32}));
    EXPECT_TRUE(options.fullscreen);
    EXPECT_EQ(options.window, (Size{800, 600}));
    EXPECT_TRUE(options.integerScaling);
    EXPECT_TRUE(options.Exporting());
}

TEST(ExportOptions, DefaultsRecordEveryRetraceAt1280x960) {
    const app::Options options = ParseOptions({}).options;
    // 70.086 frames a second, held as a whole-number ratio: 70086 / 1000.
    EXPECT_EQ(options.recordRate, (Rate{70086, 1000}));
    EXPECT_EQ(options.videoSize, (Size{1280, 960}));
    EXPECT_FALSE(options.Exporting());
    EXPECT_EQ(options.scene, "");
    EXPECT_FALSE(options.until);
    EXPECT_FALSE(options.window);
    EXPECT_FALSE(options.fullscreen);
    EXPECT_FALSE(options.integerScaling);
    // Each export on its own counts as exporting.
    for (const char* flag : {"--record", "--record-wav", "--frames"}) {
        EXPECT_TRUE(ParseOptions({flag, "x"}).options.Exporting()) << flag;
    }
}

// A decimal becomes its digits over a power of ten, so "59.94" is 5994/100, and "30000/1001"
// (about 29.97) keeps both its numbers. Both ends of the range are accepted, 1 and 1000, while
// 1001 and 1/2 fall outside it.
TEST(ExportOptions, FrameRatesAreExactRatios) {
    struct Case {
        const char* text;
        std::optional<Rate> rate;
    };
    const Case cases[] = {
        {"60", Rate{60, 1}},        {"30000/1001", Rate{30000, 1001}},
        {"59.94", Rate{5994, 100}}, {"70.086", Rate{70086, 1000}},
        {"1", Rate{1, 1}},          {"1000", Rate{1000, 1}},
        {"0", std::nullopt},        {"1001", std::nullopt},  // above 1000 a second
        {"1/2", std::nullopt},                               // below 1 a second
        {"60/0", std::nullopt},     {"-60", std::nullopt},
        {"60fps", std::nullopt},    {".5", std::nullopt},
        {"60.", std::nullopt},      {"", std::nullopt},
    };
    // Compares two optionals: an empty one equals just another empty one. The same check therefore
    // covers accepted texts, with their ratio, and refused ones.
    for (const Case& c : cases) EXPECT_EQ(app::ParseRate(c.text), c.rate) << c.text;
}

TEST(ExportOptions, RejectsWhatItCannotUse) {
    struct Case {
        std::vector<std::string> arguments;
        // A part of the message is enough, so the wording around it may change without touching
        // this table.
        const char* errorContains;
    };
    // Sizes are counted in blocks of 16x16, with a partly filled block counted whole: 8192x4354 is
    // 512 x 273 = 139776, above 139264. The limit per second joins two options, and the rows give
    // them in both orders: 7680x4320 is 480 x 270 = 129600 blocks, times 130 is 16848000, above
    // 16711680.
    const Case cases[] = {
        {{"--record"}, "--record needs a file name"},
        {{"--record", ""}, "--record needs a file name"},
        {{"--record-wav"}, "--record-wav needs a file name"},
        {{"--frames"}, "--frames needs a folder"},
        {{"--record-fps", "0"}, "--record-fps needs"},
        {{"--record-fps"}, "--record-fps needs"},
        {{"--size", "1280"}, "--size needs a size"},
        {{"--size", "1281x960"}, "even numbers"},  // 4:2:0 needs even sizes
        {{"--size", "1280x961"}, "even numbers"},
        {{"--size", "318x200"}, "at least 320x200"},
        {{"--size", "0x0"}, "--size needs a size"},
        {{"--window", "big"}, "--window needs a size"},
        {{"--window", "800x"}, "--window needs a size"},
        {{"--scene"}, "--scene needs"},
        {{"--until"}, "--until needs"},
        {{"--until", "3:64"}, "--until needs"},
        {{"--record-jobs", "0"}, "--record-jobs needs"},
        {{"--record-jobs", "257"}, "--record-jobs needs"},
        {{"--record-chunks", "2:250"}, "--record-chunks needs"},
        {{"--record-chunks", "0:250", "dir"}, "--record-chunks needs"},
        {{"--record-chunks", "257:250", "dir"}, "--record-chunks needs"},
        {{"--record-chunks", "2", "dir"}, "--record-chunks needs"},
        {{"--record-chunks", "2:0", "dir"}, "--record-chunks needs"},
        {{"--record-chunks", "2:-5", "dir"}, "--record-chunks needs"},
        {{"--record-chunks", "2:250:1", "dir"}, "--record-chunks needs"},
        // Numbers out of range, NaN and infinity name the range allowed.
        {{"--size", "nanxnan"}, "at least 320x200, at most 16384 on a side"},
        {{"--size", "1e3x200"}, "at least 320x200, at most 16384 on a side"},
        {{"--size", "16386x200"}, "at most 16384 on a side"},
        {{"--size", "16384x16384"}, "139264 blocks of 16x16 in all"},
        {{"--size", "8192x4354"}, "139264 blocks of 16x16 in all"},
        {{"--size", "8192x4352", "--record-fps", "1000"}, "16711680 blocks of 16x16 a second"},
        {{"--record-fps", "130", "--size", "7680x4320"}, "16711680 blocks of 16x16 a second"},
        {{"--window", "16385x200"}, "from 1x1 to 16384x16384"},
        {{"--window", "infxinf"}, "from 1x1 to 16384x16384"},
        {{"--record-fps", "nan"}, "from 1 to 1000"},
        {{"--record-fps", "inf"}, "from 1 to 1000"},
        {{"--record-fps", "1e3"}, "from 1 to 1000"},
        {{"--fps", "nan"}, "from 1 to 10000"},
        {{"--fps", "10001"}, "from 1 to 10000"},
        {{"--seed", "nan"}, "from 0 to 4294967295"},
        {{"--seed", "1e3"}, "from 0 to 4294967295"},
        {{"--frame-hashes"}, "--frame-hashes needs a file name"},
        {{"--song"}, "--song needs a file name of at most 255 characters"},
        {{"--song", ""}, "--song needs a file name"},
        // The sound library would open the first 255 characters: another file.
        {{"--song", std::string(256, 'a')}, "--song needs a file name of at most 255 characters"},
    };
    for (const Case& c : cases) {
        const auto result = ParseOptions(c.arguments);
        // An accepted command line fails here too: its error is empty, and searching an empty
        // string for this text gives npos.
        EXPECT_NE(result.error.find(c.errorContains), std::string::npos)
            << c.arguments[0] << ": " << result.error;
    }
}

// --record-chunks takes two arguments, "JOBS:FRAMES" and a folder. Its job count is kept apart
// from that of --record-jobs, which is why the test gives them different numbers, 5 and 6.
TEST(ExportOptions, ChunkSharesAndJobsAreRead) {
    const auto result = ParseOptions({"--record-jobs", "6", "--record-chunks", "5:37", "parts"});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.recordJobs, 6);
    ASSERT_TRUE(result.options.recordChunks);
    EXPECT_EQ(result.options.recordChunks->jobs, 5);
    EXPECT_EQ(result.options.recordChunks->frames, 37);
    EXPECT_EQ(result.options.recordChunks->folder, "parts");
    // Chunks count as exporting by themselves: none of --record, --record-wav and --frames is
    // given here.
    EXPECT_TRUE(result.options.Exporting());
}

// Three limits meet here: 16384 on a side, 139264 blocks a frame and 16711680 blocks a second.
// 16384x2178 needs 137 rows of blocks, 1024 x 137 = 140288, and is refused. 16386x200 has few
// blocks but too long a side. 8192x4352 at 120 frames a second lands exactly on the last limit,
// 139264 x 120 = 16711680, so 121 is too many.
TEST(ExportOptions, VideoSizesGoUpToWhatH264Allows) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<Size> size;  // nothing: refused
    };
    const Case cases[] = {
        {{"--size", "320x200"}, Size{320, 200}},
        {{"--size", "8192x4352"}, Size{8192, 4352}},  // 512 x 272 = 139264 blocks
        {{"--size", "7680x4320"}, Size{7680, 4320}},
        {{"--size", "16384x2176"}, Size{16384, 2176}},  // 1024 x 136 blocks
        {{"--size", "2176x16384"}, Size{2176, 16384}},
        {{"--size", "16384x2178"}, std::nullopt},  // 1024 x 137 blocks
        {{"--size", "8192x4354"}, std::nullopt},
        {{"--size", "16386x200"}, std::nullopt},
        // Blocks a second: 4800 a frame at 1000 frames a second is 4.8 million.
        {{"--size", "1280x960", "--record-fps", "1000"}, Size{1280, 960}},
        {{"--size", "8192x4352", "--record-fps", "120"}, Size{8192, 4352}},
        {{"--size", "8192x4352", "--record-fps", "121"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = ParseOptions(c.arguments);
        // Acceptance must agree with the table in both directions: an error where a size is
        // expected fails, and so does silence where a refusal is expected.
        EXPECT_EQ(result.error.empty(), c.size.has_value())
            << c.arguments[1] << ": " << result.error;
        if (c.size) {
            EXPECT_EQ(result.options.videoSize, *c.size) << c.arguments[1];
        }
    }
}

// Several entries include the operand as the help prints it, such as "--size WxH", so rewording an
// operand in the help text needs the same change here.
TEST(ExportOptions, HelpNamesEveryNewOption) {
    const std::string help = app::UsageText();
    for (const char* option :
         {"--record FILE.mp4", "--record-fps", "--size WxH", "--record-wav", "--frames DIR",
          "--record-jobs N", "--record-chunks", "--list-scenes", "--scene N|NAME", "--until",
          "--fullscreen", "--window WxH", "--integer", "F12", "Alt+Enter", "show.mp4", "ffmpeg",
          "--frame-hashes FILE"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace qelth::testing

namespace qelth::testing {
namespace {

using live::LiveMachine;

// Without whole factors the picture takes the largest 4:3 area: 1080 rows give 1440 columns, and
// (1920 - 1440) / 2 = 240 is left on each side. With them, width is a multiple of 320 and height
// of 200, each with its own factor. A window smaller than 320x200 gets negative offsets, (200 -
// 320) / 2 = -60, so the picture is cut equally on both sides.
TEST(WindowPicture, StaysFourByThreeAndCentred) {
    struct Case {
        int width, height;
        bool integer;
        std::array<int, 4> rect;  // x, y, width, height
    };
    const Case cases[] = {
        {960, 720, false, {0, 0, 960, 720}},
        {1920, 1080, false, {240, 0, 1440, 1080}},  // pillarboxed
        {800, 1000, false, {0, 200, 800, 600}},     // letterboxed
        // Whole-number factors: 5 x 6 is exactly 4:3; 4 x 5 (1.28) is the
        // largest near 4:3 in 1080 rows; 960 x 720 has none near 4:3, so
        // the nearest and largest, 3 x 3; a small window gets 1 x 1.
        {1920, 1200, true, {160, 0, 1600, 1200}},
        {1920, 1080, true, {320, 40, 1280, 1000}},
        {2560, 1440, true, {320, 20, 1920, 1400}},
        {960, 720, true, {0, 60, 960, 600}},
        {400, 300, true, {40, 50, 320, 200}},
        {200, 100, true, {-60, -50, 320, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LiveMachine::PictureRect(c.width, c.height, c.integer), c.rect)
            << c.width << "x" << c.height << (c.integer ? " integer" : "");
    }
}

TEST(WindowPicture, ScreenshotNamesNeverReplaceAFile) {
    TempFolder folder;
    const std::string first =
        LiveMachine::UniqueScreenshotName(folder.Path().string(), "20260101-120000");
    EXPECT_EQ(first, (folder.Path() / "qelth-20260101-120000.png").string());
    // The test makes the file itself, so the next call with the same time stamp finds the name
    // taken.
    WriteBytes(first, {1});
    const std::string second =
        LiveMachine::UniqueScreenshotName(folder.Path().string(), "20260101-120000");
    // The first name carries no number, so the count starts at 2 for the second picture of the
    // same time stamp.
    EXPECT_EQ(second, (folder.Path() / "qelth-20260101-120000-2.png").string());
    WriteBytes(second, {1});
    // With both earlier names on disk the search must go past -2 and not stop at the first
    // numbered name.
    EXPECT_EQ(LiveMachine::UniqueScreenshotName(folder.Path().string(), "20260101-120000"),
              (folder.Path() / "qelth-20260101-120000-3.png").string());
}

}  // namespace
}  // namespace qelth::testing
