#include "app/song_file.hpp"

#include <sys/stat.h>

#include <system_error>

#include "music/module_control.hpp"

#ifndef QELTH_INSTALLED_SONG
#define QELTH_INSTALLED_SONG "../share/qelth/exel.s3m"
#endif

namespace qelth::app {

namespace fs = std::filesystem;

namespace {

// Anything of that name, even a dangling link or a folder: the current
// folder's entry then decides, as it did before there was an installed song.
bool NameTaken(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string SongToPlay(const std::string& named, const fs::path& program,
                       const fs::path& installed) {
    if (!named.empty()) return named;
    const std::string here(SongFileName);
    if (NameTaken(here)) return here;
    std::error_code error;
    const fs::path executable = fs::read_symlink(program, error);
    const fs::path from = error ? program : executable;
    if (from.empty()) return here;
    const std::string song = (from.parent_path() / installed).lexically_normal().string();
    // The sound library takes names of at most 255 characters; a longer one
    // would open another file.
    if (song.size() > music::MaxNameLength || !fs::is_regular_file(song, error)) return here;
    return song;
}

std::string SongToPlay(const std::string& named) {
    return SongToPlay(named, "/proc/self/exe", QELTH_INSTALLED_SONG);
}

}  // namespace qelth::app
