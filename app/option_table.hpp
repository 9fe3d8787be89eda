// The command line's options, each declared once. The parser reads them from
// this table, --help and README list them from it, a recording's chunk copies
// get the options that change the show from it, and any other rendering (a
// manual page) can be made from it. A new option is one new row (and its
// field in app::Options).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/song_time.hpp"

namespace qelth::app {

struct Options;

// Where an option is listed, in this order.
enum class OptionGroup {
    Show,         // how the show runs (listed first, without a heading)
    Export,       // files made on the offline machine
    Scenes,       // where the show starts and stops
    Diagnostics,  // lists for comparing builds
    Window,       // the live window
    Program,      // --version and --help (listed last, without a heading)
};

struct OptionGroupInfo {
    OptionGroup group = OptionGroup::Show;
    std::string_view heading;  // empty: the group has none
    std::string_view note;     // a paragraph after the group's options, or empty
};

// The groups in the order they are listed.
std::span<const OptionGroupInfo> OptionGroups();

// The numbers a numeric argument may take, both included.
struct NumberRange {
    std::int64_t least = 0;
    std::int64_t most = 0;
};

struct OptionRow;
using OptionWords = std::span<const std::string>;
// Reads the words that follow the option (as many as its argument has, fewer
// at the end of the command line) into the options; returns the message for
// a bad argument, empty when it is good.
using OptionReader = std::string (*)(const OptionRow& row, OptionWords words, Options& options);
// Appends the option and its argument to `words` when `options` has it set.
using OptionWriter = void (*)(const Options& options, std::vector<std::string>& words);

struct OptionRow {
    std::string_view name{};      // "--seed"
    std::string_view alias{};     // another spelling ("-h"), or empty
    std::string_view argument{};  // the words after the name ("AT FILE.png"), empty for a switch
    // What the argument must be, as the parser says it ("--seed needs ..."),
    // with the range when there is one: "a whole number" and 0..4294967295
    // read "a whole number from 0 to 4294967295".
    std::string_view accepts{};
    std::optional<NumberRange> range{};
    std::string_view help{};  // one paragraph; renderings wrap it
    OptionGroup group = OptionGroup::Show;
    // A chunk copy of a recording must get this option, or it computes
    // another show than the recording's (see app/export/record_chunks.hpp).
    bool changesShow = false;
    OptionReader read = nullptr;
    OptionWriter write = nullptr;  // set for every option that changes the show
};

// Every option, in the order --help lists them within their groups.
std::span<const OptionRow> OptionTable();

// The row that `argument` names (its name or alias), nullptr for none.
const OptionRow* FindOption(std::string_view argument);

// How many words follow the option on the command line.
std::size_t ArgumentWords(const OptionRow& row);

// The parser's message for a missing or bad argument: "--seed needs a whole
// number from 0 to 4294967295".
std::string NeedsMessage(const OptionRow& row);

// A song time as a message names it (and reads back as the same moment):
// "6:16", or seconds to the microsecond without trailing zeros ("83.5").
std::string SongMomentText(const platform::SongMoment& moment);

// The command-line words of every option in `options` that changes the show.
std::vector<std::string> ShowArguments(const Options& options);

}  // namespace qelth::app
