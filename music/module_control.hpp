// The program's own layer over the sound library: open it with 16 channels,
// identify, load and start "exel.s3m", stop it at the end, and report the
// two loading errors of its own.
#pragma once

#include <array>
#include <string_view>

#include "music/midas.hpp"

namespace qelth::music {

inline constexpr int ChannelLimit = 16;
inline constexpr std::size_t HeaderBytes = 1084;
inline constexpr std::size_t MaxNameLength = 255;

// Handle of the loaded module, valid from PlaySongFile until StopSong.
extern midas::ModuleHandle SongModule;
// The module's name as a zero-terminated string.
extern std::array<char, MaxNameLength + 1> FileNameBuffer;

// Library defaults, initialisation, 16 channels.
void OpenSound();
// Identifies, loads and starts the named module (at most 255 characters),
// from order 0 or, for a show that starts at a later scene, from `start`
// (and `startSeconds` of song time into it, when known).
// Does not return on failure: the error exits unwind to main.
void PlaySongFile(std::string_view fileName, platform::PlayPosition start = {},
                  double startSeconds = -1.0);
// Replaces the playing module by a new one of the same file, mixed at
// `quality`, that the player's own seek starts where the playing one stands
// (its order, row and song time), so the rows go on at the same samples.
// Does not return on failure, as PlaySongFile.
void RestartSongHere(midas::MixingQuality quality);
// Stops the module, then frees it.
void StopSong();
void CloseSound();

// Writes "Error: " and the message, closes the sound system and ends the
// program with status 1.
[[noreturn]] void MusicFatal(std::string_view message);

// Copies at most 255 characters of `source` into `destination` and appends a
// 0 byte; returns the destination.
char* ToZeroTerminated(std::string_view source, std::array<char, MaxNameLength + 1>& destination);

}  // namespace qelth::music
