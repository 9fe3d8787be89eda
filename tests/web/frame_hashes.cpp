// qelth_frame_hashes SEED FILE: the show on the offline machine with the
// native default pacing, one fingerprint line per retrace written to FILE.
// The page's check compares the page's own list with this one.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/driver.hpp"
#include "platform/frame_hash.hpp"
#include "platform/offline_machine.hpp"
#include "scenes/show.hpp"

int main(int argc, char** argv) {
    using namespace qelth;
    if (argc != 3) {
        std::fputs("usage: qelth_frame_hashes SEED FILE\n", stderr);
        return 2;
    }
    platform::OfflineMachine::Options options;
    options.seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    std::vector<std::string> console;
    options.consoleLog = &console;
    platform::OfflineMachine machine(options);
    std::FILE* file = std::fopen(argv[2], "w");
    if (file == nullptr) {
        std::fprintf(stderr, "qelth_frame_hashes: cannot write %s\n", argv[2]);
        return 1;
    }
    platform::FrameHashList hashes(file);
    machine.AddObserver(hashes);
    int status = 0;
    {
        platform::MachineScope scope(machine);
        status = core::RunDemo(scenes::ShowSequence());
    }
    if (std::fclose(file) != 0) return 1;
    for (const std::string& line : console) std::puts(line.c_str());
    return status;
}
