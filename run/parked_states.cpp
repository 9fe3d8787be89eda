/*
 * Carries parked scene states from a quiet run of the show through a file descriptor to another
 * process, and picks the one a seek needs. On the writing side a beforeScene callback captures
 * each state, which is encoded, wrapped in a record and written at once. On the reading side whole
 * records are decoded and appended in arrival order, which the lookup relies on. Encoder and
 * decoder must handle the same fields in the same order, since the bytes carry no field names.
 */
#include "run/parked_states.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "music/midas.hpp"
#include "platform/retrace_clock.hpp"

namespace qelth::run {
namespace {

// "QPS" and a format number: a copy of another build refuses to be read.
constexpr std::uint32_t StateMagic = 0x51505301;
// One kind byte plus the four bytes of a U32 length, as EncodeRecord lays them out.
constexpr std::size_t RecordHeader = 5;

class Writer {
  public:
    void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void Number(std::uint64_t value, int bytes) {
        // Lowest byte first whatever the host's byte order: Number(0x0102, 2) appends 02, then 01.
        for (int i = 0; i < bytes; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void U16(std::uint16_t value) { Number(value, 2); }
    void U32(std::uint32_t value) { Number(value, 4); }
    void I64(std::int64_t value) { Number(static_cast<std::uint64_t>(value), 8); }
    void Optional(const std::optional<std::int64_t>& value) {
        // An absent value still takes nine bytes, a 0 flag and a zero number, so the layout does
        // not shift.
        Byte(value ? 1 : 0);
        I64(value.value_or(0));
    }
    void Block(std::span<const std::uint8_t> block) {
        U32(static_cast<std::uint32_t>(block.size()));
        bytes_.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    std::string Take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

// Reads from a view it does not own, so the bytes must outlive it. A failure sticks: from then on
// reads give zero or nothing, so a decoder can read every field and test once at the end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Good() const { return good_; }
    bool AtEnd() const { return good_ && at_ == bytes_.size(); }
    std::uint64_t Number(int bytes) {
        if (!Has(static_cast<std::size_t>(bytes))) return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t{static_cast<std::uint8_t>(bytes_[at_++])} << (8 * i);
        return value;
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Number(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Number(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
    std::int64_t I64() { return static_cast<std::int64_t>(Number(8)); }
    std::optional<std::int64_t> Optional() {
        const std::uint8_t present = Byte();
        const std::int64_t value = I64();
        if (present > 1) good_ = false;
        return present == 1 ? std::optional(value) : std::nullopt;
    }
    // A screen: empty or exactly one frame.
    std::vector<std::uint8_t> Screen() {
        const std::uint32_t size = U32();
        // A wrong size marks the reader bad before Has is asked, so a huge length from the stream
        // never leads to an allocation.
        if (size != 0 && size != platform::FrameBytes) good_ = false;
        if (!Has(size)) return {};
        const auto* first = reinterpret_cast<const std::uint8_t*>(bytes_.data() + at_);
        at_ += size;
        return {first, first + size};
    }

  private:
    bool Has(std::size_t count) {
        if (!good_ || bytes_.size() - at_ < count) good_ = false;
        return good_;
    }
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool good_ = true;
};

}  // namespace

const ParkedState* ParkedShow::HolderOf(const platform::SongMoment& moment) const {
    if (scenes.empty()) return nullptr;
    // A state is taken at its clock: retraces up to and at its sample have
    // passed already.
    std::int64_t retrace = platform::RetracesBy(moment.sample);
    // If that retrace falls before the moment, the next one is the target.
    if (platform::RetraceSample(retrace) < moment.sample) ++retrace;
    const std::int64_t target = platform::RetraceSample(retrace);
    const ParkedState* holder = &scenes.front();
    // Runs to the end so that the last match wins, which needs the scenes in show order. A row
    // moment compares position * 64 + row: for position 3, row 10 that is 202, so a scene starting
    // at row 10 is passed over and one starting at row 9 (201) can hold it.
    for (const ParkedState& state : scenes) {
        // A scene whose song already stands at the moment when it starts
        // comes after the retrace that reached it.
        const bool before = moment.at ? state.show.song.position * 64L + state.show.song.row <
                                            moment.at->position * 64L + moment.at->row
                                      : state.sample < target;
        if (before) holder = &state;
    }
    return holder;
}

ParkedState ParkHere(std::size_t scene, const platform::OfflineMachine& machine) {
    ParkedState state;
    state.scene = scene;
    state.sample = machine.Now();
    state.show = core::CaptureShowState();
    state.copyPacing = machine.LastCopy();
    return state;
}

int ParkShow(std::span<const core::Scene> scenes, std::string_view moduleFileName,
             const platform::Pacing& pacing, std::optional<std::uint32_t> seed,
             const std::function<void(const ParkedState&)>& parked, ShowEnd& end) {
    Description description = QuietDescription(scenes, moduleFileName, pacing, seed);
    Runner* running = nullptr;
    description.beforeScene = [&](std::size_t next) {
        parked(ParkHere(next, running->Machine()));
        return true;
    };
    Runner runner(std::move(description));
    running = &runner;
    const Outcome outcome = runner.Run();
    if (outcome.status == 0) {
        end = {runner.Machine().Retraces(), platform::RetraceSample(runner.Machine().Retraces())};
    }
    return outcome.status;
}

std::string EncodeParkedState(const ParkedState& state) {
    Writer out;
    out.U32(StateMagic);
    out.U32(static_cast<std::uint32_t>(state.scene));
    out.I64(state.sample);
    out.Optional(state.copyPacing.lastCopyRetrace);
    out.Optional(state.copyPacing.lastCopyTime);
    const core::ShowState& show = state.show;
    out.U16(show.playInfo.position);
    out.U16(show.playInfo.row);
    out.U16(show.song.position);
    out.U16(show.song.row);
    std::uint64_t secondsBits = 0;
    // The bit pattern is carried, so the seconds come back exactly, with no rounding through text.
    std::memcpy(&secondsBits, &show.songSeconds, sizeof secondsBits);
    out.Number(secondsBits, 8);
    out.U16(show.sceneStart);
    out.U16(show.frameCount);
    out.U16(show.lastFrame);
    out.U32(show.randomSeed);
    // No size is written for the palettes: the decoder walks those of a fresh ShowState, so both
    // must have the same shape.
    for (const auto& palette : show.palettes) {
        for (std::uint8_t value : palette) out.Byte(value);
    }
    out.Block(show.workScreen);
    out.Block(show.auxScreen);
    for (const platform::DacColor& color : show.dac) {
        out.Byte(color.red);
        out.Byte(color.green);
        out.Byte(color.blue);
    }
    out.Block(show.video);
    return out.Take();
}

std::optional<ParkedState> DecodeParkedState(std::string_view bytes) {
    Reader in(bytes);
    ParkedState state;
    if (in.U32() != StateMagic) return std::nullopt;
    state.scene = in.U32();
    state.sample = in.I64();
    state.copyPacing.lastCopyRetrace = in.Optional();
    state.copyPacing.lastCopyTime = in.Optional();
    core::ShowState& show = state.show;
    show.playInfo.position = in.U16();
    show.playInfo.row = in.U16();
    show.song.position = in.U16();
    show.song.row = in.U16();
    const std::uint64_t secondsBits = in.Number(8);
    std::memcpy(&show.songSeconds, &secondsBits, sizeof secondsBits);
    show.sceneStart = in.U16();
    show.frameCount = in.U16();
    show.lastFrame = in.U16();
    show.randomSeed = in.U32();
    for (auto& palette : show.palettes) {
        for (std::uint8_t& value : palette) value = in.Byte();
    }
    show.workScreen = in.Screen();
    show.auxScreen = in.Screen();
    for (platform::DacColor& color : show.dac) {
        color.red = in.Byte();
        color.green = in.Byte();
        color.blue = in.Byte();
    }
    show.video = in.Screen();
    // The one check for all the reads above: AtEnd fails after a short read, a bad flag or a bad
    // screen size, and when bytes are left over.
    if (!in.AtEnd() || state.sample < 0) return std::nullopt;
    return state;
}

std::string EncodeRecord(char kind, std::string_view payload) {
    Writer out;
    out.Byte(static_cast<std::uint8_t>(kind));
    out.U32(static_cast<std::uint32_t>(payload.size()));
    return out.Take().append(payload);
}

std::string EncodeShowEnd(const ShowEnd& end) {
    Writer out;
    out.I64(end.retrace);
    out.I64(end.sample);
    return out.Take();
}

std::optional<ShowEnd> DecodeShowEnd(std::string_view bytes) {
    Reader in(bytes);
    // Braces evaluate left to right, so the retrace is read first, as EncodeShowEnd writes it;
    // function arguments would not promise that order.
    ShowEnd end{in.I64(), in.I64()};
    if (!in.AtEnd() || end.retrace < 0 || end.sample < 0) return std::nullopt;
    return end;
}

// On failure the buffer is left whole, while records decoded earlier in the same call are already
// in `show`; calling again with both would add those states twice.
bool TakeRecords(std::string& buffer, ParkedShow& show, std::string& error) {
    // A state is well under a megabyte (three screens and the tables).
    constexpr std::uint32_t LongestRecord = 1 << 20;
    std::size_t at = 0;
    while (buffer.size() - at >= RecordHeader) {
        Reader header(std::string_view(buffer).substr(at, RecordHeader));
        const char kind = static_cast<char>(header.Byte());
        const std::uint32_t length = header.U32();
        // Judged on the header alone, so a wild length is refused now instead of waiting for bytes
        // that may not come. Nothing may follow the end record.
        if ((kind != StateRecord && kind != EndRecord) || length > LongestRecord || show.end) {
            error = "the parked states' stream is not one this program writes";
            return false;
        }
        // With 18 bytes of a 21-byte end record here, 18 - 5 = 13 is less than 16, so header and
        // payload both stay for the next call.
        if (buffer.size() - at - RecordHeader < length) break;
        const std::string_view payload = std::string_view(buffer).substr(at + RecordHeader, length);
        if (kind == StateRecord) {
            std::optional<ParkedState> state = DecodeParkedState(payload);
            if (!state) {
                error = "a parked state does not decode";
                return false;
            }
            show.scenes.push_back(std::move(*state));
        } else {
            std::optional<ShowEnd> end = DecodeShowEnd(payload);
            if (!end) {
                error = "the parked show's end does not decode";
                return false;
            }
            show.end = *end;
        }
        at += RecordHeader + length;
    }
    buffer.erase(0, at);
    return true;
}

namespace {

// A write may take only part of the bytes, so the loop goes on with the rest. An interrupted call
// is retried; other errors, or a write of nothing, give up.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int WriteParkedStates(int fd, std::span<const core::Scene> scenes, std::string_view moduleFileName,
                      const platform::Pacing& pacing, std::optional<std::uint32_t> seed) {
    bool written = true;
    ShowEnd end;
    const int status = ParkShow(
        scenes, moduleFileName, pacing, seed,
        [&](const ParkedState& state) {
            // After one failed write the && skips encoding and writing for later scenes, though
            // the run still goes on to its end.
            written = written && WriteAll(fd, EncodeRecord(StateRecord, EncodeParkedState(state)));
        },
        end);
    // A failed run writes no end record, so the reader's `end` stays unset.
    if (status != 0) return status;
    written = written && WriteAll(fd, EncodeRecord(EndRecord, EncodeShowEnd(end)));
    return written ? 0 : 1;
}

Start StartFrom(const ParkedState& state, std::optional<platform::SongMoment> at) {
    Start start;
    start.scene = state.scene;
    // For later scenes the state set here spares the runner its own FindSceneStart run; scene 0
    // gets none, so the driver has nothing to resume.
    if (state.scene > 0) {
        start.state = state.show;
        start.sample = state.sample;
        start.copyPacing = state.copyPacing;
    }
    start.at = at;
    return start;
}

}  // namespace qelth::run
