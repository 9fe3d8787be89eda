// The options table: one row per option, from which the parser, --help,
// README's list and a chunk copy's command line are made.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/export/record_chunks.hpp"
#include "app/option_help.hpp"
#include "app/option_table.hpp"
#include "app/options.hpp"

namespace qelth::testing {
namespace {

using app::OptionRow;

TEST(OptionTable, EveryRowIsComplete) {
    std::set<std::string_view> spellings;
    for (const OptionRow& row : app::OptionTable()) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(row.name.substr(0, 2), "--");
        EXPECT_TRUE(spellings.insert(row.name).second) << "declared twice";
        if (!row.alias.empty()) {
            EXPECT_TRUE(spellings.insert(row.alias).second);
        }
        EXPECT_FALSE(row.help.empty());
        EXPECT_NE(row.read, nullptr);
        // What changes the show must be written for the copies; the one
        // other writer is the copies' own order.
        if (row.changesShow) {
            EXPECT_NE(row.write, nullptr);
        } else if (row.write != nullptr) {
            EXPECT_EQ(row.name, "--record-chunks");
        }
        EXPECT_EQ(row.argument.empty(), app::ArgumentWords(row) == 0);
        EXPECT_EQ(app::FindOption(row.name), &row);
        if (!row.alias.empty()) {
            EXPECT_EQ(app::FindOption(row.alias), &row);
        }
    }
    EXPECT_EQ(app::FindOption("--no-such-option"), nullptr);
}

// A missing argument is refused by every option that takes one, with a
// message that starts with the option's name and says what it needs.
TEST(OptionTable, AMissingArgumentIsNamed) {
    for (const OptionRow& row : app::OptionTable()) {
        if (row.argument.empty()) continue;
        const app::ParseResult result = app::ParseOptions({std::string(row.name)});
        EXPECT_EQ(result.error.rfind(std::string(row.name) + " needs ", 0), 0u)
            << row.name << ": " << result.error;
    }
}

TEST(OptionTable, NumbersOutsideTheRangeAreRefusedWithTheRange) {
    for (const OptionRow& row : app::OptionTable()) {
        if (!row.range) continue;
        SCOPED_TRACE(std::string(row.name));
        const std::string name(row.name);
        const std::string range =
            "from " + std::to_string(row.range->least) + " to " + std::to_string(row.range->most);
        for (const std::int64_t inside : {row.range->least, row.range->most}) {
            EXPECT_EQ(app::ParseOptions({name, std::to_string(inside)}).error, "");
        }
        for (const std::int64_t outside : {row.range->least - 1, row.range->most + 1}) {
            const std::string error = app::ParseOptions({name, std::to_string(outside)}).error;
            EXPECT_NE(error.find(range), std::string::npos) << error;
        }
    }
}

// Each option that changes the show, set to something other than its
// default: a chunk copy's command line reads back to the same show.
TEST(OptionTable, EveryOptionThatChangesTheShowReachesTheChunkCopies) {
    const std::vector<std::vector<std::string>> cases = {
        {"--seed", "77"},
        {"--unpaced"},
        {"--fps", "35"},
        {"--record-fps", "30000/1001"},
        {"--size", "640x400"},
        {"--scene", "fire"},
        {"--until", "83.25"},
        {"--until", "12:5"},
        {"--start", "83.25"},
        {"--start", "12:5"},
        {"--song", "/usr/share/qelth/exel.s3m"},
    };
    std::set<std::string> covered;
    for (const std::vector<std::string>& words : cases) {
        SCOPED_TRACE(words[0]);
        covered.insert(words[0]);
        const app::ParseResult recording = app::ParseOptions(words);
        ASSERT_EQ(recording.error, "");
        const std::uint32_t seed = recording.options.seed.value_or(5);
        const std::vector<std::string> copyLine =
            app::ChunkArguments("qelth", recording.options, seed, {3, 250}, "parts");
        ASSERT_FALSE(copyLine.empty());
        EXPECT_NE(std::find(copyLine.begin(), copyLine.end(), words[0]), copyLine.end());
        const app::ParseResult copy =
            app::ParseOptions(std::vector<std::string>(copyLine.begin() + 1, copyLine.end()));
        ASSERT_EQ(copy.error, "");
        app::Options expected = recording.options;
        expected.seed = seed;
        EXPECT_EQ(app::ShowArguments(copy.options), app::ShowArguments(expected));
        ASSERT_TRUE(copy.options.recordChunks);
        EXPECT_EQ(copy.options.recordChunks->jobs, 3);
        EXPECT_EQ(copy.options.recordChunks->folder, "parts");
    }
    // A new option that changes the show needs a case here.
    for (const OptionRow& row : app::OptionTable()) {
        if (row.changesShow) {
            EXPECT_TRUE(covered.count(std::string(row.name))) << row.name;
        }
    }
}

TEST(OptionTable, HelpListsEveryOptionAtTheStartOfALine) {
    const std::string help = app::UsageText();
    for (const OptionRow& row : app::OptionTable()) {
        std::string head = "\n  ";
        if (!row.alias.empty()) head.append(row.alias).append(", ");
        head.append(row.name);
        if (!row.argument.empty()) head.append(" ").append(row.argument);
        EXPECT_NE(help.find(head), std::string::npos) << head;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

TEST(OptionTable, TextIsWrappedAtWholeWords) {
    struct Case {
        const char* text;
        std::size_t first, indent, width;
        const char* wrapped;
    };
    const Case cases[] = {
        {"one two three", 0, 0, 7, "one two\nthree\n"},
        {"one two three", 0, 0, 13, "one two three\n"},
        {"one  two", 0, 0, 80, "one two\n"},  // spaces between words become one
        {"aa bb cc", 4, 2, 9, "aa bb\n  cc\n"},
        {"toolongword x", 0, 2, 5, "toolongword\n  x\n"},  // a long word stays whole
        {"", 0, 0, 10, "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::WrapText(c.text, c.first, c.indent, c.width), c.wrapped) << c.text;
    }
}

// README's block under "## Options" is --help's list of options and keys,
// after a first line of its own.
TEST(OptionTable, ReadmeListsTheOptionsAsHelpDoes) {
    std::ifstream file(QELTH_README_FILE);
    ASSERT_TRUE(file) << QELTH_README_FILE;
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const std::size_t section = readme.find("\n## Options\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t open = readme.find("```\n", section);
    ASSERT_NE(open, std::string::npos);
    const std::size_t firstLine = readme.find('\n', open + 4);
    const std::size_t close = readme.find("\n```\n", firstLine);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(readme.substr(firstLine + 1, close - firstLine), app::OptionsHelp());
}

}  // namespace
}  // namespace qelth::testing
