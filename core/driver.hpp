// The program's main line: StartUp, the scene sequence with its ESC tests,
// and ShutDown with the credit lines.
#pragma once

#include <span>
#include <string_view>

namespace qelth::core {

struct Scene {
    std::string_view name;  // short name, e.g. "title"
    void (*procedure)();
};

struct DriverOptions {
    std::string_view moduleFileName = "exel.s3m";
    // One line on stderr as each scene starts and returns.
    bool verbose = false;
};

// Runs the whole show on the installed machine and returns the exit status:
// 0 after the last scene or ESC, 1 after a music failure (whose line the
// music layer has already written).
int RunDemo(std::span<const Scene> scenes, const DriverOptions& options = {});

}  // namespace qelth::core
