// Which file the show plays: the song named on the command line, else
// exel.s3m in the current folder, else the song installed with the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qelth::app {

inline constexpr std::string_view SongFileName = "exel.s3m";

// The path the run opens (and the outputs are checked against):
// - `named` (--song FILE) when it is not empty;
// - "exel.s3m" when the current folder has anything of that name (a bad
//   song there still fails, as it always has);
// - the installed song, `installed` taken from the folder of `program` (the
//   program as the kernel started it, so a moved install tree works), when
//   it exists and its path fits the sound library's 255 characters;
// - "exel.s3m" otherwise, whose opening then fails with "File does not
//   exist".
std::string SongToPlay(const std::string& named, const std::filesystem::path& program,
                       const std::filesystem::path& installed);

// SongToPlay for this program: /proc/self/exe and the song's place in the
// install tree relative to the program's folder (../share/qelth/exel.s3m).
std::string SongToPlay(const std::string& named);

}  // namespace qelth::app
