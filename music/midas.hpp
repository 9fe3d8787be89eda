// The sound library as the demo uses it: every call returns an error code
// (0 is success) and a failing code goes to ErrorExit. Module playback is
// libopenmpt's; where the sound goes and when time passes is the machine's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.hpp"

namespace qelth::music {

class ModulePlayer;

// Unwinds to main with the exit status after an error exit has printed its
// line and closed the sound system.
struct ProgramExit {
    int status;
};

namespace midas {

enum Error : int {
    Ok = 0,
    errOutOfMemory,
    errFileNotFound,
    errFileRead,
    errUnexpectedEof,
    errInvalidModule,
    errNotInitialized,
    errInvalidArgument,
    errCount
};

// The library's message for an error code, e.g. "File does not exist".
const char* ErrorMessage(int code);

// Closes the sound system, returns the display to text mode, writes
// "MIDAS Error: " and the message, and ends the program with status 1.
[[noreturn]] void ErrorExit(int code);

using ModuleHandle = ModulePlayer*;
struct File;

// How finely the modules loaded from now on are mixed (the library's mixing
// mode option, which SetDefaults leaves alone). Normal is what a listener
// hears. Cheapest, for a run whose sound goes nowhere, mutes every channel and
// resamples without interpolation: the song still runs tick by tick, and its
// play position depends only on how many samples were rendered, so it moves
// exactly as with Normal. Returns the previous choice.
enum class MixingQuality { Normal, Cheapest };
MixingQuality SetMixingQuality(MixingQuality quality);

int MeasureRefresh(std::uint16_t& period);
int SetDefaults();
int Init();
int OpenChannels(int channels);
int Close();

// The S3M player's identification: result 1 when bytes 44..47 are "SCRM".
int IdentifyS3M(const std::uint8_t* header, int& result);
int LoadModule(const char* fileName, ModuleHandle& module);
// The same from a file already open (from its start, wherever it was read).
int LoadModule(File* file, ModuleHandle& module);
// Channel count as the loader reports it.
int ModuleChannels(ModuleHandle module, int& channels);
int PlayModule(ModuleHandle module, int extraChannels);
int StopModule(ModuleHandle module);
int FreeModule(ModuleHandle module);
int GetInfo(platform::PlayPosition& info);

int StartRetraceTimer(std::uint16_t period, platform::InterruptRoutine preRetrace,
                      platform::InterruptRoutine immediate, platform::InterruptRoutine inRetrace);
int StopRetraceTimer();

int MemAlloc(std::size_t size, void*& block);
int MemFree(void* block);
// Opens a regular file (or a link to one) without ever waiting on it;
// errFileNotFound for anything else.
int FileOpen(const char* fileName, File*& file);
// Fails with errUnexpectedEof unless exactly `count` bytes arrive.
int FileRead(File* file, void* buffer, std::size_t count);
int FileClose(File* file);

}  // namespace midas
}  // namespace qelth::music
