// --help made from the tables: the options (app/option_table.hpp) and the
// window's keys (live/window_keys.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelth::app {

// The list of options and keys, as --help prints it after "Options:" and
// README.md repeats it: each group's heading, its options (the name and
// argument, the help wrapped beside them) and its note; the window's keys
// after the window's options.
std::string OptionsHelp();

// The paragraphs --help and the manual page share: what the program does,
// its exit statuses (after "Exit status: ") and what outputs do on failure.
std::string_view ProgramSummary();
std::string_view ExitStatusSummary();
std::string_view OutputsSummary();

// `text` in lines of at most `width` characters, words kept whole: the first
// line continues after `first` characters already on it, every later one
// starts after `indent` spaces. Each line ends with a newline.
std::string WrapText(std::string_view text, std::size_t first, std::size_t indent,
                     std::size_t width);

}  // namespace qelth::app
