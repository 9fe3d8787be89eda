/*
 * Builds the text that --help prints: usage line, program summary, options by group, window keys,
 * exit status and a note on outputs. UsageText assembles it, with OptionsHelp walking the option
 * groups and table and KeysHelp the window's keys. Both turn each row into an entry whose help
 * starts in a fixed column. All running text goes through WrapText, which ends what it returns
 * with a newline, so callers add one only for a blank line. Nothing here keeps state.
 */
#include "app/option_help.hpp"

#include "app/option_table.hpp"
#include "app/options.hpp"
#include "live/window_keys.hpp"

namespace qelth::app {
namespace {

// Help text starts in this column; lines stay within HelpWidth characters.
constexpr std::size_t HelpColumn = 22;
constexpr std::size_t HelpWidth = 79;

// One entry: "  NAME ARGUMENT" and its help beside it, or below it when the
// name does not leave a space before the help's column.
std::string Entry(const std::string& head, std::string_view help) {
    std::string entry = "  ";
    entry.append(head);
    // At least one space must remain: a 19-character head makes 21 and gets one space, a
    // 20-character head makes 22 and sends its help to the next line.
    if (entry.size() < HelpColumn) {
        entry.append(HelpColumn - entry.size(), ' ');
        return entry.append(WrapText(help, HelpColumn, HelpColumn, HelpWidth));
    }
    // WrapText indents only the lines it breaks itself, so the first help line is indented here.
    entry.append("\n").append(HelpColumn, ' ');
    return entry.append(WrapText(help, HelpColumn, HelpColumn, HelpWidth));
}

std::string OptionHead(const OptionRow& row) {
    std::string head;
    if (!row.alias.empty()) head.append(row.alias).append(", ");
    head.append(row.name);
    if (!row.argument.empty()) head.append(" ").append(row.argument);
    return head;
}

std::string KeysHelp() {
    std::string text = "Keys in the window:\n";
    for (const live::WindowKey& key : live::WindowKeys()) text += Entry(KeyNames(key), key.help);
    return text;
}

}  // namespace

// Fills lines greedily, taking the cursor to be at column `first` already. Only spaces separate
// words, and runs of them collapse into one. A word too long for a line is kept whole, and empty
// text gives just a newline.
std::string WrapText(std::string_view text, std::size_t first, std::size_t indent,
                     std::size_t width) {
    std::string wrapped;
    std::size_t column = first;
    bool lineEmpty = true;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        const std::string_view word = text.substr(start, end - start);
        // Moves on before the empty-word check, or a double space would loop forever.
        start = end + 1;
        if (word.empty()) continue;
        // With width 79 and column 70, an 8-character word ends at 79 and stays; a 9-character one
        // wraps.
        if (!lineEmpty && column + 1 + word.size() > width) {
            wrapped += '\n';
            wrapped.append(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            wrapped += ' ';
            ++column;
        }
        wrapped += word;
        column += word.size();
        lineEmpty = false;
    }
    return wrapped + '\n';
}

std::string OptionsHelp() {
    std::string text;
    for (const OptionGroupInfo& group : OptionGroups()) {
        if (!text.empty()) text += '\n';
        if (!group.heading.empty()) text.append(group.heading).append("\n");
        for (const OptionRow& row : OptionTable()) {
            // Rows keep their table order within a group; one whose group OptionGroups lacks is
            // not printed.
            if (row.group == group.group) text += Entry(OptionHead(row), row.help);
        }
        if (!group.note.empty()) text.append("\n").append(WrapText(group.note, 0, 0, HelpWidth));
        if (group.group == OptionGroup::Window) text.append("\n").append(KeysHelp());
    }
    return text;
}

std::string_view ProgramSummary() {
    return "Plays the show: the song \"exel.s3m\" from the current folder (or, when there is "
           "none, the one installed with the program) and ten scenes timed to it, in a window "
           "with sound. ESC (or closing the window) ends it after the running scene. Without a "
           "display it records the show to show.mp4 in the current folder instead (unless "
           "--headless or another export is asked for).";
}

std::string_view ExitStatusSummary() {
    return "0 after the show or ESC, 1 when the song cannot be played or a picture, sound or "
           "video cannot be written, 2 for a bad command line (also an output that is not a "
           "regular file, a --frames folder that is not empty, an output that is the song being "
           "played, or two outputs naming one file), 130 when an export or --shot is "
           "interrupted.";
}

std::string_view OutputsSummary() {
    return "Outputs are written beside their targets under hidden names and renamed into place "
           "only when complete: a failure leaves an existing file as it was.";
}

std::string UsageText() {
    return "Usage: qelth [OPTIONS]\n\n" + WrapText(ProgramSummary(), 0, 0, HelpWidth) +
           "\nOptions:\n" + OptionsHelp() + "\n" +
           WrapText("Exit status: " + std::string(ExitStatusSummary()), 0, 0, HelpWidth) +
           WrapText(OutputsSummary(), 0, 0, HelpWidth);
}

}  // namespace qelth::app
