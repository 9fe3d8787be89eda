/*
 * Builds one shell command, runs it to its end in a given folder, and gives back the exit status
 * with both output streams. The two public functions share Run, one replacing PATH and the other
 * setting limits. Output passes through out.txt and err.txt in that folder, so two runs must not
 * use the same folder at once.
 */
#include "tests/program_runner.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qelth::testing {

std::string ReadText(const std::filesystem::path& path) {
    // Binary mode, since PNG and WAV files are read here too. A file that cannot be opened gives
    // an empty string, not an error.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

ProgramOutcome Run(const std::filesystem::path& folder, const std::string& arguments,
                   const std::string& path, const RunLimits& limits) {
    const std::string environment = path.empty() ? "" : "PATH='" + path + "' ";
    const std::string prefix = limits.shell.empty() ? "" : limits.shell + "; ";
    const std::string timeout =
        limits.seconds > 0 ? "timeout --signal=KILL " + std::to_string(limits.seconds) + " " : "";
    const std::string command = prefix + "cd '" + folder.string() + "' && " + timeout +
                                // No display, whatever an earlier test of this
                                // process set for SDL.
                                "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                environment + "'" + QELTH_BINARY + "' " + arguments +
                                " >out.txt 2>err.txt </dev/null";
    const int raw = std::system(command.c_str());
    // system() gives a wait status: on Linux an exit with 2 arrives as 512, and WEXITSTATUS takes
    // the 2 out.
    ProgramOutcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(folder / "out.txt"),
                           ReadText(folder / "err.txt")};
    // Removed only after both were read, so tests that list the folder see just what the program
    // left.
    std::filesystem::remove(folder / "out.txt");
    std::filesystem::remove(folder / "err.txt");
    return outcome;
}

}  // namespace

ProgramOutcome RunProgram(const std::filesystem::path& folder, const std::string& arguments,
                          const std::string& path) {
    return Run(folder, arguments, path, {});
}

ProgramOutcome RunProgramWith(const std::filesystem::path& folder, const std::string& arguments,
                              const RunLimits& limits) {
    return Run(folder, arguments, {}, limits);
}

}  // namespace qelth::testing
