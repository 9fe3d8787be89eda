// The window's timing options: --present, --audio-latency, --stats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.hpp"

namespace qelth::testing {
namespace {

using app::Options;
using app::ParseOptions;

TEST(WindowTimingOptions, ParseTheirValues) {
    struct Case {
        std::vector<std::string> arguments;
        Options::Present present;
        // Empty means the option was not given, which differs from a given latency of 0.
        std::optional<int> latency;
        bool stats;
    };
    // Every row states all three results, so options left out are checked for their defaults too.
    // In the fourth row --present comes twice and the later value, auto, wins over vsync.
    const Case cases[] = {
        {{}, Options::Present::Auto, std::nullopt, false},
        {{"--present", "vsync"}, Options::Present::VSync, std::nullopt, false},
        {{"--present", "immediate", "--stats"}, Options::Present::Immediate, std::nullopt, true},
        {{"--present", "vsync", "--present", "auto"}, Options::Present::Auto, std::nullopt, false},
        {{"--audio-latency", "0"}, Options::Present::Auto, 0, false},
        {{"--stats", "--audio-latency", "1000"}, Options::Present::Auto, 1000, true},
    };
    for (const Case& c : cases) {
        const app::ParseResult result = ParseOptions(c.arguments);
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        // A failed parse ends the whole test here, so the options of a rejected command line are
        // not compared.
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.options.present, c.present);
        EXPECT_EQ(result.options.audioLatencyMs, c.latency);
        EXPECT_EQ(result.options.stats, c.stats);
    }
}

TEST(WindowTimingOptions, RejectBadValues) {
    struct Case {
        std::vector<std::string> arguments;
        const char* errorContains;
    };
    // The rows cover a missing value, an unknown word, the wrong letter case, the numbers just
    // outside the range (-1 and 1001, where 0 and 1000 parse above) and a number with a unit
    // behind it.
    const Case cases[] = {
        {{"--present"}, "auto, vsync or immediate"},
        {{"--present", "fast"}, "auto, vsync or immediate"},
        {{"--present", "VSYNC"}, "auto, vsync or immediate"},
        {{"--audio-latency"}, "milliseconds from 0 to 1000"},
        {{"--audio-latency", "-1"}, "milliseconds from 0 to 1000"},
        {{"--audio-latency", "1001"}, "milliseconds from 0 to 1000"},
        {{"--audio-latency", "20ms"}, "milliseconds from 0 to 1000"},
    };
    for (const Case& c : cases) {
        const app::ParseResult result = ParseOptions(c.arguments);
        // Only part of the message is matched, so the text around it may change. An accepted
        // command line fails here as well, since an empty error contains neither phrase.
        EXPECT_NE(result.error.find(c.errorContains), std::string::npos)
            << c.arguments.back() << ": " << result.error;
    }
}

TEST(WindowTimingOptions, HelpNamesThem) {
    const std::string help = app::UsageText();
    // MODE and MS are searched for along with their options, so renaming a placeholder in the help
    // text fails this test.
    for (const char* option :
         {"--present MODE", "vsync", "immediate", "auto", "--audio-latency MS", "--stats"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace qelth::testing
