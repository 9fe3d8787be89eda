/*
 * Offers a C-style sound library interface on top of ModulePlayer and the machine returned by
 * platform::Hardware(). Calls return an error code and hand results back through reference
 * parameters. The usual path is Init, LoadModule, PlayModule, StopModule, FreeModule, Close:
 * loading reads the whole file into memory and builds a player, and playing attaches that player
 * to the machine. File-level variables hold the state that calls share: whether Init ran, the
 * mixing quality for later loads, whether the retrace timer runs, and which module is attached.
 * They have no locking.
 */
#include "music/midas.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "music/module_player.hpp"

namespace qelth::music::midas {

// Allocated by FileOpen and deleted by FileClose, which also closes the descriptor.
struct File {
    int descriptor;
};

namespace {

bool initialized = false;
// Read when a module is loaded, so a change does not touch players that already exist.
MixingQuality mixingQuality = MixingQuality::Normal;
bool timerRunning = false;
// The attached module, not owned: the caller still frees it with FreeModule.
ModuleHandle playing = nullptr;

// PIT ticks per retrace at 70.086 Hz: what the refresh measurement gave on VGA.
constexpr std::uint16_t VgaRefreshPeriod = 17024;

// Indexed by the Error value, so the order must follow the enum. A new code needs its text here
// too, since an entry left out would give ErrorMessage a null pointer.
constexpr std::string_view Messages[errCount] = {
    "OK",
    "Not enough memory",
    "File does not exist",
    "File read error",
    "Unexpected end of file",
    "Invalid module file",
    "Sound system not initialized",
    "Invalid function argument",
};

}  // namespace

const char* ErrorMessage(int code) {
    if (code < 0 || code >= errCount) return "Undefined error";
    // data() ends in a zero byte here because each view covers a whole string literal.
    return Messages[code].data();
}

void ErrorExit(int code) {
    // The timer and song are stopped first, and text mode is set before the line is written, so
    // that the line lands on the text screen.
    Close();
    platform::Hardware().SetVideoMode(3);
    platform::Hardware().WriteConsoleLine(std::string("MIDAS Error: ") + ErrorMessage(code));
    throw ProgramExit{1};
}

MixingQuality SetMixingQuality(MixingQuality quality) {
    const MixingQuality previous = mixingQuality;
    mixingQuality = quality;
    return previous;
}

int MeasureRefresh(std::uint16_t& period) {
    period = VgaRefreshPeriod;
    return Ok;
}

int SetDefaults() {
    return Ok;
}

int Init() {
    initialized = true;
    return Ok;
}

int OpenChannels(int channels) {
    if (!initialized) return errNotInitialized;
    // Accepts 1 to 32 channels; the number is only checked, not kept.
    return channels > 0 && channels <= 32 ? Ok : errInvalidArgument;
}

int Close() {
    // Only what is running is stopped, so Close may be called twice or without Init. Loaded
    // modules are not freed.
    if (timerRunning) StopRetraceTimer();
    if (playing != nullptr) StopModule(playing);
    initialized = false;
    return Ok;
}

int IdentifyS3M(const std::uint8_t* header, int& result) {
    // The caller must supply at least 48 header bytes. A mismatch is not an error: the call
    // returns Ok with result 0.
    result = std::memcmp(header + 44, "SCRM", 4) == 0 ? 1 : 0;
    return Ok;
}

int LoadModule(const char* fileName, ModuleHandle& module) {
    module = nullptr;
    File* file = nullptr;
    if (int error = FileOpen(fileName, file)) return error;
    const int error = LoadModule(file, module);
    // The file is closed whether or not loading worked, and the load's error is the one returned.
    FileClose(file);
    return error;
}

int LoadModule(File* file, ModuleHandle& module) {
    module = nullptr;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    for (off_t at = 0;;) {
        // pread takes its own offset, so earlier FileRead calls do not matter and the file's
        // position stays where it was. A 40000-byte file, read in full chunks, comes as 16384,
        // 16384 and 7232 bytes, then 0 for the end.
        const ssize_t got = pread(file->descriptor, chunk, sizeof chunk, at);
        // A signal interrupted the read before any data came; the same offset is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errFileRead;
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        at += got;
    }
    try {
        // libopenmpt's filter lengths: 1 takes the nearest sample, 4 is cubic.
        const bool cheapest = mixingQuality == MixingQuality::Cheapest;
        // If the constructor throws, the assignment does not happen and module stays null.
        module = new ModulePlayer(bytes, cheapest ? 1 : 4);
        module->MuteChannels(cheapest);
    } catch (const std::bad_alloc&) {
        return errOutOfMemory;
    } catch (const std::runtime_error&) {
        return errInvalidModule;
    }
    return Ok;
}

int ModuleChannels(ModuleHandle module, int& channels) {
    if (module == nullptr) return errInvalidArgument;
    channels = module->Channels();
    return Ok;
}

int PlayModule(ModuleHandle module, int extraChannels) {
    if (module == nullptr || extraChannels != 0) return errInvalidArgument;
    if (!initialized) return errNotInitialized;
    // The song is started before the machine gets it, and playing is set last. Playing another
    // module simply replaces the attached one.
    module->Start();
    platform::Hardware().AttachSong(module);
    playing = module;
    return Ok;
}

int StopModule(ModuleHandle module) {
    if (module == nullptr) return errInvalidArgument;
    // Stopping a module that is not the attached one changes nothing and still returns Ok.
    if (module == playing) {
        platform::Hardware().AttachSong(nullptr);
        playing = nullptr;
    }
    return Ok;
}

int FreeModule(ModuleHandle module) {
    // Detaches the song before deleting it, or the machine would keep a dangling pointer. A null
    // module is accepted, as delete ignores it.
    if (module == playing) StopModule(module);
    delete module;
    return Ok;
}

int GetInfo(platform::PlayPosition& info) {
    info = platform::Hardware().ReadPlayPosition();
    return Ok;
}

int StartRetraceTimer(std::uint16_t /*period*/, platform::InterruptRoutine preRetrace,
                      platform::InterruptRoutine /*immediate*/,
                      platform::InterruptRoutine /*inRetrace*/) {
    // The machine keeps the retrace rate itself; the measured period only
    // mattered to the PC timer.
    if (preRetrace == nullptr) return errInvalidArgument;
    platform::Hardware().StartRetraceTimer(preRetrace);
    timerRunning = true;
    return Ok;
}

int StopRetraceTimer() {
    if (timerRunning) platform::Hardware().StopRetraceTimer();
    timerRunning = false;
    return Ok;
}

int MemAlloc(std::size_t size, void*& block) {
    // The nothrow form returns null when memory runs out, which fits the error codes; plain new
    // would throw past the caller.
    block = ::operator new(size, std::nothrow);
    return block != nullptr ? Ok : errOutOfMemory;
}

int MemFree(void* block) {
    ::operator delete(block);
    return Ok;
}

int FileOpen(const char* fileName, File*& file) {
    file = nullptr;
    // Only a regular file (or a link to one) can be a module: a named pipe
    // would wait for a writer, a device may never end, a folder cannot be
    // read. The open never waits (O_NONBLOCK), and what was opened is
    // checked, so nothing put under the name in between is read.
    const int descriptor = open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return errFileNotFound;
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        return errFileNotFound;
    }
    // Non-blocking mode was only wanted for the open; it is cleared again while the other status
    // flags are kept.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    file = new File{descriptor};
    return Ok;
}

int FileRead(File* file, void* buffer, std::size_t count) {
    auto* next = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        // read may deliver less than asked for, so the loop moves on by what came until count
        // reaches 0. On an error or early end, the buffer keeps the part already read.
        const ssize_t got = read(file->descriptor, next, count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errFileRead;
        if (got == 0) return errUnexpectedEof;
        next += got;
        count -= static_cast<std::size_t>(got);
    }
    return Ok;
}

int FileClose(File* file) {
    const int failed = close(file->descriptor);
    // The File is deleted even if close fails, so the pointer must not be used again after either
    // result.
    delete file;
    return failed == 0 ? Ok : errFileRead;
}

}  // namespace qelth::music::midas
