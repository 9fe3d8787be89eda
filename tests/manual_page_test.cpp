// The manual page qelth(6) as the build writes it, held to --help: every
// option with the words of its help, every key, the exit statuses and
// README's examples.
#include "packaging/manual_page.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

// A file that cannot be opened gives an empty string, not an error, so a caller must check what it
// got.
std::string ReadFile(const char* path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The page's running text as words: requests (.TP, .SS ...) dropped, font
// changes and escapes read as what they print.
std::vector<std::string> PageWords(const std::string& roff) {
    std::string text;
    std::istringstream lines(roff);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SS ", 0) == 0 || line.rfind(".SH ", 0) == 0) {
            // Both requests are four characters long with their space, so what is left is the
            // heading's text. Words given to any other request never reach the list.
            line.erase(0, 4);
        } else if (!line.empty() && line[0] == '.') {
            continue;
        }
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                text += line[i];
                continue;
            }
            const char escape = line[++i];
            if (escape == 'f') {
                // The font name is taken to be one letter; skipping it keeps the word around it
                // whole, so "\fBqelth\fR" gives "qelth".
                ++i;  // \fB, \fI, \fR
            } else if (escape == '-') {
                text += '-';
            } else if (escape == 'e') {
                text += '\\';
            } else if (escape == '(') {
                // The glyph's two-letter name is skipped and one mark stands for it: "4\(mu3"
                // becomes "4?3", still a single word.
                i += 2;  // \(mu
                text += '?';
            }  // \& prints nothing
        }
        // The line break counts as a space, or the last word of one line would fuse with the first
        // of the next.
        text += ' ';
    }
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// Splitting at runs of white space makes column padding and line breaks vanish, so only the words
// and their order are compared: "  --seed N   fixed" gives "--seed", "N", "fixed".
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// True when the wanted words follow one another without a gap. The loop's bound adds to i, because
// an unsigned difference of the sizes would wrap round when more words are wanted than there are.
bool HasSequence(const std::vector<std::string>& words, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return true;
    for (std::size_t i = 0; i + wanted.size() <= words.size(); ++i) {
        if (std::equal(wanted.begin(), wanted.end(), words.begin() + static_cast<long>(i)))
            return true;
    }
    return false;
}

// --help's entries: an option or key line ("  --seed N   fixed ...") and the
// lines indented beneath it, as one run of words.
std::vector<std::string> HelpEntries(const std::string& help) {
    std::vector<std::string> entries;
    std::istringstream lines(help);
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Options:") inList = true;
        if (!inList || line.rfind("Exit status:", 0) == 0) {
            if (line.rfind("Exit status:", 0) == 0) break;
            continue;
        }
        // Exactly two spaces open an entry; four or more continue the last one. A blank line or an
        // unindented heading, "Options:" included, matches neither and adds nothing.
        if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            entries.push_back(line);
        } else if (line.rfind("    ", 0) == 0 && !entries.empty()) {
            entries.back() += " " + line;
        }
    }
    return entries;
}

class ManualPage : public ::testing::Test {
  protected:
    // An ASSERT that fails here keeps the test's body from running, so the bodies can rely on a
    // non-empty page and a --help that ended with status 0.
    void SetUp() override {
        page_ = ReadFile(QELTH_MANUAL_FILE);
        ASSERT_FALSE(page_.empty()) << QELTH_MANUAL_FILE;
        words_ = PageWords(page_);
        TempFolder folder;
        const ProgramOutcome help = RunProgram(folder.Path(), "--help");
        ASSERT_EQ(help.status, 0);
        help_ = help.out;
    }
    std::string page_;
    std::vector<std::string> words_;
    std::string help_;
};

TEST_F(ManualPage, HasEveryOptionAndKeyOfHelpWithTheSameWords) {
    const std::vector<std::string> entries = HelpEntries(help_);
    // Without a minimum, a --help laid out in a way HelpEntries cannot read would give no entries,
    // and the loop would pass having compared nothing.
    ASSERT_GT(entries.size(), 20u) << help_;
    for (const std::string& entry : entries) {
        // "-h, --help" is one head; a key's names are separated as in --help.
        EXPECT_TRUE(HasSequence(words_, Words(entry))) << entry;
    }
}

TEST_F(ManualPage, IsSectionSixWithTheProgramsVersionAndItsSections) {
    TempFolder folder;
    const ProgramOutcome version = RunProgram(folder.Path(), "--version");
    ASSERT_EQ(version.out.rfind("qelth ", 0), 0u);
    // The prefix is 6 characters, so for "qelth 1.2\n" the line break is at 9 and 9 - 6 = 3
    // characters are taken.
    const std::string number = version.out.substr(6, version.out.find('\n') - 6);
    EXPECT_EQ(page_.rfind(".TH QELTH 6 \"\" \"qelth " + number + "\"", 0), 0u) << page_;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES",
                                "EXIT STATUS", "EXAMPLES"}) {
        // The line breaks on both sides make this match a whole heading line, not the same word in
        // running text.
        EXPECT_NE(page_.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
    }
    // The exit statuses as --help gives them.
    const std::size_t exit = help_.find("Exit status: ");
    ASSERT_NE(exit, std::string::npos);
    // 13 is the length of "Exit status: ". Everything --help prints from there to its end must
    // stand in the page as one run.
    EXPECT_TRUE(HasSequence(words_, Words(help_.substr(exit + 13))));
}

TEST_F(ManualPage, HasReadmesExamplesAsTheInstalledProgramRunsThem) {
    const std::string readme = ReadFile(QELTH_README_FILE);
    const auto examples = packaging::ReadmeExamples(readme, "More ways to watch it");
    ASSERT_GE(examples.size(), 3u);
    for (const packaging::Example& example : examples) {
        EXPECT_EQ(example.command.rfind("qelth ", 0), 0u) << example.command;
        // README runs the program from the build folder as "./qelth", while the page's command
        // starts with plain "qelth".
        EXPECT_NE(readme.find("./" + example.command), std::string::npos) << example.command;
        EXPECT_TRUE(HasSequence(words_, Words(example.command + " " + example.purpose)))
            << example.command;
    }
}

TEST(ManualPageText, EscapesWhatRoffWouldReadAsRequestsOrEscapes) {
    struct Case {
        const char* text;
        const char* roff;
    };
    // A dot or quote needs "\&" only where a line begins, and that holds after a line break inside
    // the text too; in mid-line both stay as they are.
    const Case cases[] = {
        {"--seed N", "\\-\\-seed N"},  {".hidden file", "\\&.hidden file"},
        {"'quoted", "\\&'quoted"},     {"a\\b", "a\\eb"},
        {"one\n.two", "one\n\\&.two"}, {"mid.dle 'x'", "mid.dle 'x'"},
    };
    for (const Case& c : cases) EXPECT_EQ(packaging::RoffText(c.text), c.roff) << c.text;
}

}  // namespace
}  // namespace qelth::testing
