// The built program, run as a user runs it: in a folder (holding exel.s3m),
// without a display, its output collected.
#pragma once

#include <filesystem>
#include <string>

namespace qelth::testing {

struct ProgramOutcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the program in `folder` with `arguments` (each without quotes) and no
// display; `path` replaces PATH when given.
ProgramOutcome RunProgram(const std::filesystem::path& folder, const std::string& arguments,
                          const std::string& path = {});

// Limits for a run: shell commands run first in the program's shell (such
// as "ulimit -f 8"), and a wall-clock limit after which it is killed (its
// status is then 137).
struct RunLimits {
    std::string shell;
    int seconds = 0;  // 0: none
};
ProgramOutcome RunProgramWith(const std::filesystem::path& folder, const std::string& arguments,
                              const RunLimits& limits);

std::string ReadText(const std::filesystem::path& path);

// What a whole show writes to the console.
inline const std::string ShowConsoleText =
    "Screwing system...\n"
    ".Velmora Dustane.zul88.Vor nal ket zim qelth?... \n"
    "Uses Midas by Sahara Surfers.\n"
    "Code    - Halvostin\n"
    "music   - Quensel\n"
    "picture - Fasseri\n";

}  // namespace qelth::testing
