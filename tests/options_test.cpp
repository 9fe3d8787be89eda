// The command line of export, scene jumps and the window.
#include <gtest/gtest.h>

#include "app/options.hpp"

namespace qelth::testing {
namespace {

using app::ParseOptions;
using app::Rate;
using app::Size;

TEST(ExportOptions, AcceptsEveryOption) {
    const auto result =
        ParseOptions({"--record", "out.mp4", "--record-fps", "60", "--size", "1440x1080",
                      "--record-wav", "out.wav", "--frames", "pictures", "--scene", "tunnel",
                      "--until", "12:32", "--fullscreen", "--window", "800x600", "--integer"});
    ASSERT_EQ(result.error, "");
    const app::Options& options = result.options;
    EXPECT_EQ(options.record, "out.mp4");
    EXPECT_EQ(options.recordRate, (Rate{60, 1}));
    EXPECT_EQ(options.videoSize, (Size{1440, 1080}));
    EXPECT_EQ(options.recordWav, "out.wav");
    EXPECT_EQ(options.framesDir, "pictures");
    EXPECT_EQ(options.scene, "tunnel");
    ASSERT_TRUE(options.until && options.until->at);
    EXPECT_EQ(*options.until->at, (platform::PlayPosition{12, 32}));
    EXPECT_TRUE(options.fullscreen);
    EXPECT_EQ(options.window, (Size{800, 600}));
    EXPECT_TRUE(options.integerScaling);
    EXPECT_TRUE(options.Exporting());
}

TEST(ExportOptions, DefaultsRecordEveryRetraceAt1280x960) {
    const app::Options options = ParseOptions({}).options;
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
    for (const Case& c : cases) EXPECT_EQ(app::ParseRate(c.text), c.rate) << c.text;
}

TEST(ExportOptions, RejectsWhatItCannotUse) {
    struct Case {
        std::vector<std::string> arguments;
        const char* errorContains;
    };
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
    };
    for (const Case& c : cases) {
        const auto result = ParseOptions(c.arguments);
        EXPECT_NE(result.error.find(c.errorContains), std::string::npos)
            << c.arguments[0] << ": " << result.error;
    }
}

TEST(ExportOptions, HelpNamesEveryNewOption) {
    const std::string help = app::UsageText();
    for (const char* option :
         {"--record FILE.mp4", "--record-fps", "--size WxH", "--record-wav", "--frames DIR",
          "--list-scenes", "--scene N|NAME", "--until", "--fullscreen", "--window WxH", "--integer",
          "F12", "Alt+Enter", "show.mp4", "ffmpeg"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace qelth::testing
