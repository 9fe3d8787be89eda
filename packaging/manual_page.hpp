// The manual page qelth(6), made from the tables --help is made from: the
// options table (app/option_table.hpp), the window's keys
// (live/window_keys.hpp) and the paragraphs --help shares with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelth::packaging {

// One example command: the command line and what it does.
struct Example {
    std::string command;  // "qelth --record show.mp4"
    std::string purpose;  // "the show as an MP4 with sound, faster than real time"
};

// The examples of README.md: the commands of the code block that follows
// the line starting with `introduction` ("More ways to watch it"), each
// "./qelth ARGS   # PURPOSE", with "./qelth" read as the installed "qelth".
std::vector<Example> ReadmeExamples(std::string_view readme, std::string_view introduction);

// `text` as roff running text: backslashes and hyphens escaped, a leading
// dot or apostrophe made literal.
std::string RoffText(std::string_view text);

// The whole page in man(7) format, section 6.
std::string ManualPage(std::string_view version, const std::vector<Example>& examples);

}  // namespace qelth::packaging
