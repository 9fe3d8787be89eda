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

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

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
