/*
 * Builds the manual page as one roff string, section after section, in the order ManualPage
 * appends them. Text from the option, key and example tables passes through RoffText once, and the
 * font escapes and macros are put around it afterwards; escaping a finished piece again would
 * print its backslashes. ReadmeExamples is a separate step that runs first: it cuts the example
 * list out of the README text, and the caller hands that list to ManualPage.
 */
#include "packaging/manual_page.hpp"

#include "app/option_help.hpp"
#include "app/option_table.hpp"
#include "live/window_keys.hpp"

namespace qelth::packaging {
namespace {

// A heading such as "Export (...):" without its colon.
std::string_view WithoutColon(std::string_view heading) {
    if (!heading.empty() && heading.back() == ':') heading.remove_suffix(1);
    return heading;
}

// "--shot AT FILE.png" as bold name and italic argument words.
std::string OptionHead(const app::OptionRow& row) {
    std::string head;
    if (!row.alias.empty()) head += "\\fB" + RoffText(row.alias) + "\\fR, ";
    head += "\\fB" + RoffText(row.name) + "\\fR";
    std::string_view argument = row.argument;
    // Takes one word per round: "AT FILE.png" gives AT, then FILE.png, where no space is left and
    // the empty remainder ends the loop.
    while (!argument.empty()) {
        const std::size_t space = argument.find(' ');
        head += " \\fI" + RoffText(argument.substr(0, space)) + "\\fR";
        argument = space == std::string_view::npos ? "" : argument.substr(space + 1);
    }
    return head;
}

std::string Paragraph(std::string_view text) {
    return ".PP\n" + RoffText(text) + "\n";
}

// The line after .TP is the tag, so `tag` must be a single line. It arrives as finished roff,
// while `text` is still plain and is escaped here.
std::string Item(const std::string& tag, std::string_view text) {
    return ".TP\n" + tag + "\n" + RoffText(text) + "\n";
}

std::string Options() {
    std::string page = ".SH OPTIONS\n";
    for (const app::OptionGroupInfo& group : app::OptionGroups()) {
        if (!group.heading.empty()) page += ".SS " + RoffText(WithoutColon(group.heading)) + "\n";
        // The whole table is scanned once per group, so rows keep their table order within a
        // group, and a row whose group is not in OptionGroups does not reach the page.
        for (const app::OptionRow& row : app::OptionTable()) {
            if (row.group == group.group) page += Item(OptionHead(row), row.help);
        }
        if (!group.note.empty()) page += Paragraph(group.note);
    }
    return page;
}

std::string Keys() {
    std::string page = ".SH KEYS\nIn the window:\n";
    for (const live::WindowKey& key : live::WindowKeys()) {
        std::string tag;
        for (const live::KeyPress& press : key.presses) {
            if (press.name.empty()) continue;
            // Tests the tag rather than the loop position, so a skipped nameless first key leaves
            // no leading comma.
            if (!tag.empty()) tag += ", ";
            tag += "\\fB" + RoffText(press.name) + "\\fR";
        }
        page += Item(tag, key.help);
    }
    return page;
}

std::string Files() {
    return ".SH FILES\n" +
           Item("\\fIexel.s3m\\fR",
                "The song, in the current folder: played when it is there (and no --song names "
                "another).") +
           Item("\\fI../share/qelth/exel.s3m\\fR",
                "The song installed with the program, found from the folder the program is in "
                "(/usr/share/qelth/exel.s3m for the package, /usr/local/share/qelth/exel.s3m "
                "after make install): played when the current folder has no exel.s3m.") +
           Item("\\fIshow.mp4\\fR",
                "Written to the current folder when there is no display to open a window on.") +
           Item("\\fIqelth\\-DATE\\-TIME.png\\fR",
                "The picture on screen, saved to the current folder by F12.");
}

std::string ExitStatus() {
    return ".SH EXIT STATUS\n" + RoffText(app::ExitStatusSummary()) + "\n" +
           Paragraph(app::OutputsSummary());
}

std::string Examples(const std::vector<Example>& examples) {
    std::string page = ".SH EXAMPLES\n";
    for (const Example& example : examples)
        page += Item("\\fB" + RoffText(example.command) + "\\fR", example.purpose);
    return page;
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

// A dot or apostrophe at the start of a line would make it a roff request; the zero-width \& in
// front prevents that. A plain hyphen may be typeset as a typographic one, which breaks options
// copied from the page. Example: ".x-y" becomes "\&.x\-y".
std::string RoffText(std::string_view text) {
    std::string roff;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) roff += "\\&";
        if (c == '\\') {
            roff += "\\e";
        } else if (c == '-') {
            roff += "\\-";
        } else {
            roff += c;
        }
        lineStart = c == '\n';
    }
    return roff;
}

std::vector<Example> ReadmeExamples(std::string_view readme, std::string_view introduction) {
    std::vector<Example> examples;
    // The newline in the search ties the introduction to the start of a line, so one on the very
    // first line of the text is not found.
    std::size_t at = readme.find(std::string("\n") + std::string(introduction));
    if (at == std::string_view::npos) return examples;
    at = readme.find("\n```", at);
    if (at == std::string_view::npos) return examples;
    // Skips the rest of the fence line, with any language name on it. From here on `at` is the
    // newline just before the next line to read.
    at = readme.find('\n', at + 1);
    while (at != std::string_view::npos && at + 1 < readme.size()) {
        const std::size_t end = readme.find('\n', at + 1);
        // On a last line without a newline `end` is npos; substr cuts the oversized count to what
        // is left, and `at` then ends the loop.
        const std::string_view line = readme.substr(at + 1, end - at - 1);
        at = end;
        if (line.rfind("```", 0) == 0) break;
        // The first # parts command from purpose. Blank lines and lines that begin with # get an
        // empty command and are dropped below.
        const std::size_t hash = line.find('#');
        std::string command(Trimmed(line.substr(0, hash)));
        std::string purpose(hash == std::string_view::npos ? "" : Trimmed(line.substr(hash + 1)));
        if (command.rfind("./", 0) == 0) command.erase(0, 2);
        for (std::size_t local; (local = purpose.find("./qelth")) != std::string::npos;)
            purpose.erase(local, 2);
        if (!command.empty()) examples.push_back({command, purpose});
    }
    return examples;
}

std::string ManualPage(std::string_view version, const std::vector<Example>& examples) {
    std::string page;
    page += ".TH QELTH 6 \"\" \"qelth " + RoffText(version) + "\" \"Games\"\n";
    // Option names and file names are not broken across lines.
    page += ".nh\n";
    page +=
        ".SH NAME\nqelth \\- a ten\\-scene demo in 320 \\(mu 200 with 256 colours, timed to a "
        "tracker song\n";
    page += ".SH SYNOPSIS\n.B qelth\n[\\fIOPTIONS\\fR]\n";
    page += ".SH DESCRIPTION\n" + RoffText(app::ProgramSummary()) + "\n";
    page += Options();
    page += Keys();
    page += Files();
    page += ExitStatus();
    page += Examples(examples);
    page += ".SH SEE ALSO\n.BR ffmpeg (1)\n";
    return page;
}

}  // namespace qelth::packaging
