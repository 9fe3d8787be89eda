// The machine the demo runs on: everything it once took from DOS, the VGA card,
// the keyboard controller and the sound library's timer, behind one interface.
//
// One machine implements it: the offline machine (platform/offline_machine.hpp:
// no window, no sound device, a virtual clock that only moves when the demo
// waits). Every way of watching the show runs on it through the run layer
// (run/runner.hpp); the window and the web page only pace it and take its
// frames and sound as it renders them (platform/pacer.hpp). Tests may install
// another. The demo's own code reaches the installed machine through
// Hardware() and never sees which one it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelth::platform {

// One DAC entry: three 6-bit components, as the VGA ports carried them.
struct DacColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const DacColor&, const DacColor&) = default;
};

// The whole DAC: the 256 entries a frame's indices are seen through.
using DacTable = std::array<DacColor, 256>;

// The song's play position: order-list index and row, as the player reports it.
struct PlayPosition {
    std::uint16_t position = 0;
    std::uint16_t row = 0;
    friend bool operator==(const PlayPosition&, const PlayPosition&) = default;
};

inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;
inline constexpr std::size_t FrameBytes = 64000;

// Mode-13h refresh: 70.086 retraces per second of music time, kept as the
// exact rational 70086 / 1000.
inline constexpr std::int64_t RetraceRateNumerator = 70086;
inline constexpr std::int64_t RetraceRateDenominator = 1000;

// Something that renders the song and reports where it is: the module player,
// or a scripted clock in tests. The machine pulls audio from it as time passes.
class SongSource {
  public:
    virtual ~SongSource() = default;
    // Renders `frames` stereo frames of interleaved 16-bit samples at
    // SampleRate and advances the play position accordingly.
    virtual void Render(std::int16_t* interleaved, std::size_t frames) = 0;
    // The play position after the last Render.
    virtual PlayPosition Position() const = 0;
};

inline constexpr int SampleRate = 48000;

// How a run that was asked to stop ends.
enum class StopKind {
    // As after ESC: the show's way out, credits and all (the last shot, the
    // --until moment, the end of a copy's chunks).
    EndShow,
    // Abandoned (an interrupt, an output that failed): the show's way out
    // restores the machine, and the console says nothing more.
    Abandon,
};

// Thrown by the machine at its first call after a stop was requested that
// would let time pass (CopyToVideo, ReadPlayPosition, Idle); caught by the
// driver (core/driver.hpp), which then shuts the show down.
struct RunStopped {
    StopKind kind;
};

using InterruptRoutine = void (*)();

class Machine {
  public:
    virtual ~Machine() = default;

    // Console (stdout): StartUp, ShutDown and the error exits write lines here.
    virtual void WriteConsoleLine(std::string_view text) = 0;

    // Time of day as a seed for the random generator (start-up and the
    // light-ray scene's reseed). A fixed --seed makes both give that seed.
    virtual std::uint32_t ClockSeed() = 0;

    // Video BIOS set-mode: 0x13 at start-up, 3 at exit.
    virtual void SetVideoMode(std::uint8_t mode) = 0;

    // DAC ports 3C8h/3C7h/3C9h: write and read one entry. Main line only.
    virtual void SetDac(std::uint8_t index, DacColor color) = 0;
    virtual DacColor GetDac(std::uint8_t index) const = 0;

    // Copies bytes [offset, offset + count) of `source` into the visible frame
    // at the same offset. This is where drawing meets the display, so this is
    // where frames are paced (see Pacing).
    virtual void CopyToVideo(const std::uint8_t* source, std::size_t offset, std::size_t count) = 0;

    // The visible frame as it stands (tests, screenshots).
    virtual const std::uint8_t* VideoMemory() const = 0;

    // Keyboard interrupt vector: the installed routine runs once for every
    // scan-code byte the keyboard delivers, after the byte has reached the
    // data port. Returns the routine that was installed before.
    virtual InterruptRoutine SetKeyboardVector(InterruptRoutine routine) = 0;
    // Data port 60h: the last scan-code byte delivered (0 before any).
    virtual std::uint8_t ReadKeyboardPort() const = 0;

    // The sound library's retrace timer: calls `routine` once before every
    // vertical retrace until stopped. Only one routine is ever installed.
    virtual void StartRetraceTimer(InterruptRoutine routine) = 0;
    virtual void StopRetraceTimer() = 0;

    // Sound output: the machine renders `song` from now on, as virtual time
    // passes (its observers take the sound: the window's device, a file, the
    // page). nullptr stops it.
    virtual void AttachSong(SongSource* song) = 0;
    // The play position as it is heard now. Called by UpdatePlayInfo.
    virtual PlayPosition ReadPlayPosition() = 0;

    // The demo is busy-waiting (polling the play position or waiting for
    // FrameCount to change): the offline machine advances its clock a small
    // step. A real-time front-end's pacer may hold it back first, so nothing
    // spins a core ahead of the sound.
    virtual void Idle() = 0;
};

// How copies into the visible frame are paced.
struct Pacing {
    enum class Mode {
        Retrace,  // at most one copy per retrace (the default)
        Rate,     // at most `framesPerSecond` copies per second of music time
        Unpaced,  // no cap: the undelayed loops of the original
    };
    Mode mode = Mode::Retrace;
    int framesPerSecond = 70;
};

// Helpers for machines: a console line on stdout, a message line on stderr,
// and the time of day as a seed.
void WriteLineToStdout(std::string_view text);
void WriteLineToStderr(std::string_view text);
// The line written last by either of them (a failure's line, the console's
// or the program's own, for a message box when nobody reads the console);
// empty before the first.
std::string LastMessageLine();
// The cause (an errno value) of the first console line that could not be
// written to stdout (its reader has gone, the disk is full); 0 while all
// went through.
int StdoutWriteFailure();
std::uint32_t TimeOfDaySeed();

// The installed machine. Installing is the job of MachineScope.
Machine& Hardware();

// Installs a machine for the lifetime of the scope (main, tests).
class MachineScope {
  public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

  private:
    Machine* previous_;
};

}  // namespace qelth::platform
