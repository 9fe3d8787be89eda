/*
 * Checks the command line parser by handing ParseOptions lists of argument strings, with no
 * program name in front, and looking at both halves of the result: the options and an error text
 * that is empty on success. One test packs many options into a single call, one reads the defaults
 * from an empty list, and a table of unusable lines pairs each with a piece of the message it must
 * produce. The last one looks up option names in the usage text.
 */
#include <gtest/gtest.h>

#include "app/options.hpp"

namespace qelth::testing {
namespace {

using app::ParseOptions;
using platform::Pacing;

TEST(CommandLine, AcceptsEveryOption) {
    const auto result = ParseOptions({"--headless", "--seed", "42", "--fps", "35", "--verbose",
                                      "--shot", "6:16", "a.png", "--shot", "83.5", "b.png"});
    ASSERT_EQ(result.error, "");
    const app::Options& options = result.options;
    EXPECT_TRUE(options.headless);
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.seed, 42u);
    EXPECT_EQ(options.pacing.mode, Pacing::Mode::Rate);
    EXPECT_EQ(options.pacing.framesPerSecond, 35);
    // Stops the test on a wrong count, since the lines below index shots 0 and 1.
    ASSERT_EQ(options.shots.size(), 2u);
    EXPECT_EQ(options.shots[0].moment.at, (platform::PlayPosition{6, 16}));
    EXPECT_EQ(options.shots[0].file, "a.png");
    // A time written as position:row fills `at`; one written in seconds, such as 83.5, leaves it
    // empty and sets `seconds` instead.
    EXPECT_FALSE(options.shots[1].moment.at);
    EXPECT_DOUBLE_EQ(options.shots[1].moment.seconds, 83.5);
}

TEST(CommandLine, DefaultsArePacedByTheRetraceAndLive) {
    const auto result = ParseOptions({});
    ASSERT_EQ(result.error, "");
    EXPECT_FALSE(result.options.headless);
    EXPECT_EQ(result.options.pacing.mode, Pacing::Mode::Retrace);
    EXPECT_FALSE(result.options.seed);
    EXPECT_EQ(ParseOptions({"--unpaced"}).options.pacing.mode, Pacing::Mode::Unpaced);
}

TEST(CommandLine, RejectsWhatItCannotUse) {
    struct Case {
        std::vector<std::string> arguments;
        const char* errorContains;
    };
    // Several rows sit just past a limit: 4294967296 is 2^32, row 64 follows the last row 63, and
    // 65536 follows the last position.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--seed"}, "--seed needs"},
        {{"--seed", "-1"}, "--seed needs"},
        {{"--seed", "4294967296"}, "--seed needs"},
        {{"--fps", "0"}, "--fps needs"},
        {{"--fps", "12x"}, "--fps needs"},
        {{"--shot", "6:16"}, "--shot needs"},
        {{"--shot", "6:64", "a.png"}, "not a song time"},
        {{"--shot", "-3", "a.png"}, "not a song time"},
        {{"--shot", "six", "a.png"}, "not a song time"},
        // Times out of range, named with the range allowed.
        {{"--shot", "2e14", "a.png"}, "seconds from 0 to 1000000"},
        {{"--shot", "nan", "a.png"}, "seconds from 0 to 1000000"},
        {{"--until", "inf"}, "seconds from 0 to 1000000"},
        {{"--until", "1000000.5"}, "seconds from 0 to 1000000"},
        {{"--until", "65536:0"}, "POS 0 to 65535 and ROW 0 to 63"},
        {{"--until", "3:64"}, "POS 0 to 65535 and ROW 0 to 63"},
    };
    for (const Case& c : cases) {
        const auto result = ParseOptions(c.arguments);
        EXPECT_NE(result.error.find(c.errorContains), std::string::npos)
            << c.arguments[0] << ": " << result.error;
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    const std::string help = app::UsageText();
    for (const char* option : {"--headless", "--shot", "--seed", "--unpaced", "--fps", "--verbose",
                               "--version", "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace qelth::testing
