/*
 * Makes what the tests feed to the code they check: S3M songs built in memory, files and a socket
 * node on disk, and a temporary folder to hold them. The song functions return finished bytes,
 * which WriteBytes can store under a TempFolder's path. The folder is deleted with its object, so
 * that object must outlive every use of the files.
 */
#include "tests/module_fixtures.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "tools/s3m/s3m_writer.hpp"

namespace qelth::testing {

namespace s3m = tools::s3m;

std::vector<std::uint8_t> PlayableModule(int channels, int orders, int speed, int tempo) {
    s3m::Module module;
    module.title = "qelth test";
    module.initialSpeed = static_cast<std::uint8_t>(speed);
    module.initialTempo = static_cast<std::uint8_t>(tempo);
    module.channels = s3m::StereoChannels(channels);

    s3m::Sample square;
    square.name = "square";
    square.fileName = "SQUARE.SMP";
    // One wave is 64 samples, 32 above and 32 below the middle value 128. The 2048 samples hold 32
    // whole waves, so the loop closes without a jump.
    for (int i = 0; i < 2048; ++i) square.data.push_back(i % 64 < 32 ? 160 : 96);
    square.loop = true;
    square.loopStart = 0;
    square.loopEnd = 2048;
    square.volume = 32;
    module.samples.push_back(square);

    for (int order = 0; order < orders; ++order) {
        s3m::Pattern pattern;
        for (int row = 0; row < s3m::RowsPerPattern; row += 4) {
            for (int channel = 0; channel < channels; ++channel) {
                s3m::Cell& cell = pattern.At(row, channel);
                // Odd channels get 5 as first argument, even ones 4. The second wraps at 12: order
                // 1, row 44 gives (1 + 11) % 12 = 0.
                cell.note = s3m::Note(4 + channel % 2, (order + row / 4) % 12);
                cell.instrument = 1;
                cell.volume = 24;
            }
        }
        module.patterns.push_back(pattern);
        // Order numbers are single bytes, and S3M reserves 254 and 255 as markers, so keep orders
        // to 254 at most.
        module.orders.push_back(static_cast<std::uint8_t>(order));
    }
    return s3m::WriteS3m(module);
}

std::vector<std::uint8_t> ShowLengthModule(int channels) {
    return PlayableModule(channels, 40, 1, 255);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // One check after the write also catches a file that could not be opened.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

void MakeSocketNode(const std::filesystem::path& path) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never copied to, so the path stays
    // terminated; a longer one is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Closing the socket leaves the node that bind made in the file system, with nobody listening.
    close(listener);
}

TempFolder::TempFolder() {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ =
            std::filesystem::temp_directory_path() / ("qelth-test-" + std::to_string(entropy()));
        // False means the name was already taken, so another number is tried.
        if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error code form is used because a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace qelth::testing
