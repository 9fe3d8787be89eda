// Every file the program writes goes through media/output_target: no other
// code of the program opens, makes, renames or removes a file. A new output
// that opened its file itself would skip the rules (a device written into, a
// named pipe that hangs, a user's file cut to nothing), so this test reads
// the program's sources and fails on any such call outside the output layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

// The one place of the program that may write files.
constexpr const char* OutputLayer = "media/output_target.cpp";

// Folders that are not the program: build-time tools, tests, benchmarks and
// build trees.
bool OutsideTheProgram(const fs::path& relative) {
    const std::string top = relative.begin()->string();
    return top == "tools" || top == "tests" || top == "bench" || top.rfind("build", 0) == 0 ||
           top.front() == '.' || top == "node_modules";
}

// Calls that open a file for writing or make, rename or remove a name.
const std::regex& WritingCall() {
    static const std::regex pattern(
        R"(\b(fopen|freopen|fdopen|fopencookie|tmpfile|creat|mkstemps?|mkostemps?|mkdir|mkdirat|)"
        R"(mkfifo|mknod|rename|renameat2?|unlink|unlinkat|link|linkat|symlink|symlinkat|)"
        R"(truncate|openat|open)\s*\()"
        R"(|\b(ofstream|fstream|filebuf)\b)"
        R"(|\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b)"
        R"(|\b(create_directory|create_directories|create_symlink|create_hard_link|)"
        R"(create_directory_symlink|copy_file|copy_symlink|remove_all|resize_file)\s*\()"
        // The file system's copy and remove, and C's one-argument remove (not
        // the algorithms of those names).
        R"(|\b(fs|filesystem)::(copy|remove)\s*\()"
        R"(|\bremove\s*\([^,()]*(\([^()]*\))?[^,()]*\))");
    return pattern;
}

// Places that may stay: what they open is not a file of the user's.
struct Allowed {
    const char* file;
    const char* text;  // part of the line
};
constexpr Allowed AllowedCalls[] = {
    // stderr silenced while the sound library starts.
    {"live/sound_output.cpp", R"(open("/dev/null", O_WRONLY))"},
    // A closed standard input is put back on /dev/null, to be read.
    {"app/main.cpp", R"(open("/dev/null", O_RDONLY))"},
    // The song is opened to be read.
    {"music/midas.cpp", "open(fileName, O_RDONLY"},
};

// The line without a trailing // comment or the text of string literals
// (a message may say "renamed"), so only code is looked at.
std::string CodeOf(const std::string& line) {
    std::string code;
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false, code += '"';
            continue;
        }
        if (c == '"') inString = true;
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        code += c;
    }
    return code;
}

// The lines of `text` that write files, as "FILE:LINE: text".
std::vector<std::string> WritingLines(const std::string& relative, const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    bool inComment = false;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string code = line;
        if (inComment) {
            const std::size_t end = code.find("*/");
            if (end == std::string::npos) continue;
            code.erase(0, end + 2);
            inComment = false;
        }
        if (const std::size_t start = code.find("/*"); start != std::string::npos) {
            const std::size_t end = code.find("*/", start + 2);
            inComment = end == std::string::npos;
            code.erase(start, inComment ? std::string::npos : end + 2 - start);
        }
        if (code.find("#include") != std::string::npos) continue;
        if (!std::regex_search(CodeOf(code), WritingCall())) continue;
        bool allowed = false;
        for (const Allowed& a : AllowedCalls) {
            allowed = allowed || (relative == a.file && line.find(a.text) != std::string::npos);
        }
        if (!allowed) found.push_back(relative + ":" + std::to_string(number) + ": " + line);
    }
    return found;
}

TEST(OutputRules, TheScanFindsEveryWayOfWritingAFile) {
    struct Case {
        const char* line;
        bool writes;
    };
    const Case cases[] = {
        {R"c(std::FILE* f = std::fopen(path.c_str(), "wb");)c", true},
        {R"c(std::ofstream out(path);)c", true},
        {R"c(const int fd = ::open(p, O_WRONLY | O_CREAT, 0644);)c", true},
        {R"c(int fd = open(p, O_RDONLY);)c", true},  // open: only where allowed
        {R"c(fs::rename(a, b);)c", true},
        {R"c(std::rename(a.c_str(), b.c_str());)c", true},
        {R"c(std::filesystem::create_directories(dir);)c", true},
        {R"c(fs::remove_all(dir, ignored);)c", true},
        {R"c(fs::copy_file(a, b);)c", true},
        {R"c(std::remove(path.c_str());)c", true},
        {R"c(std::filesystem::copy(a, b);)c", true},
        {R"c(items.erase(std::remove(items.begin(), items.end(), 0), items.end());)c", false},
        {R"c(std::copy(rows, rows + 8, out);)c", false},
        {R"c(mkfifo(name, 0600);)c", true},
        {R"c(std::ifstream in("/proc/meminfo");)c", false},
        {R"c(// a comment: std::fopen(path, "w") would skip the rules)c", false},
        {R"c(error = "cannot rename(x)";)c", false},
        {R"c(const bool reopened = IsOpen(x);)c", false},
        {R"c(#include <fstream>)c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WritingLines("app/x.cpp", c.line).empty(), !c.writes) << c.line;
    }
    EXPECT_TRUE(WritingLines("live/sound_output.cpp",
                             R"c(        const int null = open("/dev/null", O_WRONLY);)c")
                    .empty());
    EXPECT_FALSE(WritingLines("app/main.cpp", R"c(open("/dev/null", O_WRONLY))c").empty());
    EXPECT_FALSE(WritingLines("app/x.cpp", "/* a\n b */ std::fopen(p, \"w\");").empty());
    EXPECT_TRUE(WritingLines("app/x.cpp", "/* a\n std::fopen(p, \"w\"); */").empty());
}

TEST(OutputRules, OnlyTheOutputLayerWritesFiles) {
    const fs::path root = QELTH_SOURCE_DIR;
    std::vector<std::string> found;
    std::size_t scanned = 0;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::end(entry); ++entry) {
        const fs::path relative = fs::relative(entry->path(), root);
        if (entry->is_directory() && OutsideTheProgram(relative)) {
            entry.disable_recursion_pending();
            continue;
        }
        const std::string extension = entry->path().extension().string();
        if (!entry->is_regular_file() ||
            (extension != ".cpp" && extension != ".hpp" && extension != ".h"))
            continue;
        if (relative.generic_string() == OutputLayer) continue;
        std::ifstream file(entry->path());
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        for (std::string& line : WritingLines(relative.generic_string(), text))
            found.push_back(std::move(line));
        ++scanned;
    }
    // The program's sources were found: app/, core/, media/, scenes/, ...
    EXPECT_GT(scanned, 50u);
    std::string list;
    for (const std::string& line : found) list += line + "\n";
    EXPECT_TRUE(found.empty())
        << "files written outside media/output_target (use its temporaries):\n"
        << list;
}

}  // namespace
}  // namespace qelth::testing
