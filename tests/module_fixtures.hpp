// Small S3M modules made by code for tests, and the files to put them in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qelth::testing {

// A playable module: `channels` channels (alternating left and right), one
// square-wave instrument struck on every channel every 4 rows, `orders`
// orders of distinct 64-row patterns, at `speed` ticks per row and `tempo`.
std::vector<std::uint8_t> PlayableModule(int channels, int orders, int speed = 6, int tempo = 125);

// A module long enough for the whole show, fast enough to run it quickly:
// 40 orders at 102 rows a second (speed 1, tempo 255).
std::vector<std::uint8_t> ShowLengthModule(int channels = 16);

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Leaves a Unix socket at `path`: bound, then closed, so only its name stays.
void MakeSocketNode(const std::filesystem::path& path);

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace qelth::testing
