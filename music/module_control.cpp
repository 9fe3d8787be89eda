/*
 * Loads one S3M song through the sound library and keeps it playing, sharing its handle in
 * SongModule and its name in FileNameBuffer. OpenSound comes first, then PlaySongFile, which fills
 * both; RestartSongHere loads the same name again and swaps the handle; StopSong and CloseSound
 * end the run. Failures leave through ErrorExit or MusicFatal and do not come back, so
 * PlaySongFile gives up its file and header buffer before it takes such an exit.
 */
#include "music/module_control.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "music/module_player.hpp"

namespace qelth::music {

midas::ModuleHandle SongModule = nullptr;
std::array<char, MaxNameLength + 1> FileNameBuffer{};

namespace {
// Hands a failing library call to the library's error exit.
void Check(int error) {
    if (error != midas::Ok) midas::ErrorExit(error);
}

}  // namespace

void OpenSound() {
    Check(midas::SetDefaults());
    Check(midas::Init());
    Check(midas::OpenChannels(ChannelLimit));
}

void PlaySongFile(std::string_view fileName, platform::PlayPosition start, double startSeconds) {
    ToZeroTerminated(fileName, FileNameBuffer);

    // The song is opened once: identified and loaded from the same open
    // file, whatever is put under its name meanwhile.
    void* block = nullptr;
    Check(midas::MemAlloc(HeaderBytes, block));
    auto* headerBuffer = static_cast<std::uint8_t*>(block);
    midas::File* file = nullptr;
    if (int error = midas::FileOpen(FileNameBuffer.data(), file)) {
        midas::MemFree(headerBuffer);
        midas::ErrorExit(error);
    }
    const int readError = midas::FileRead(file, headerBuffer, HeaderBytes);
    if (readError != midas::Ok) {
        midas::FileClose(file);
        midas::MemFree(headerBuffer);
        midas::ErrorExit(readError);
    }

    bool s3mChosen = false;
    int identified = 0;
    const int identifyError = midas::IdentifyS3M(headerBuffer, identified);
    midas::MemFree(headerBuffer);
    // Neither Check nor MusicFatal below returns on failure, so an unidentified file has to be
    // closed here. An identified one stays open for LoadModule.
    if (identifyError != midas::Ok || identified != 1) midas::FileClose(file);
    Check(identifyError);
    if (identified == 1) s3mChosen = true;
    if (!s3mChosen) MusicFatal("Unknown module format");

    midas::ModuleHandle module = nullptr;
    const int loadError = midas::LoadModule(file, module);
    // Closed before loadError is looked at, so a failed load leaves no open file.
    const int closeError = midas::FileClose(file);
    Check(loadError);
    if (closeError != midas::Ok) {
        midas::FreeModule(module);
        midas::ErrorExit(closeError);
    }
    int channels = 0;
    Check(midas::ModuleChannels(module, channels));
    if (channels > ChannelLimit) {
        midas::FreeModule(module);
        MusicFatal("Too many channels in module");
    }
    module->SetStartPosition(start, startSeconds);
    if (int error = midas::PlayModule(module, 0)) {
        midas::FreeModule(module);
        midas::ErrorExit(error);
    }
    SongModule = module;
}

void RestartSongHere(midas::MixingQuality quality) {
    if (SongModule == nullptr) return;
    // Read before the old module is freed. At 100 s the 8-second lead-in below seeks to the row
    // playing at 92 s and renders on from there; at 5 s, less than the lead-in, playback starts
    // from this row itself.
    const platform::PlayPosition at = SongModule->Position();
    const double seconds = SongModule->PositionSeconds();
    const midas::MixingQuality previous = midas::SetMixingQuality(quality);
    midas::ModuleHandle module = nullptr;
    const int loadError = midas::LoadModule(FileNameBuffer.data(), module);
    // Put back before Check, so the setting is restored even when the load failed.
    midas::SetMixingQuality(previous);
    Check(loadError);
    // Notes struck up to a few seconds before still sound here: rendered
    // from a row that much earlier they sound as in the full run.
    module->SetStartPosition(at, seconds, 8.0);
    Check(midas::StopModule(SongModule));
    Check(midas::FreeModule(SongModule));
    // If PlayModule fails below, the exit must not find a handle to the freed module.
    SongModule = nullptr;
    if (int error = midas::PlayModule(module, 0)) {
        midas::FreeModule(module);
        midas::ErrorExit(error);
    }
    SongModule = module;
}

void StopSong() {
    Check(midas::StopModule(SongModule));
    Check(midas::FreeModule(SongModule));
    SongModule = nullptr;
}

void CloseSound() {
    Check(midas::Close());
}

void MusicFatal(std::string_view message) {
    platform::Hardware().WriteConsoleLine("Error: " + std::string(message));
    midas::Close();
    throw ProgramExit{1};
}

char* ToZeroTerminated(std::string_view source, std::array<char, MaxNameLength + 1>& destination) {
    // Leaves room for the 0 byte: of a 300-character name 255 are copied and the 0 goes to index
    // 255.
    const std::size_t length = std::min(source.size(), MaxNameLength);
    std::memcpy(destination.data(), source.data(), length);
    destination[length] = '\0';
    return destination.data();
}

}  // namespace qelth::music
