// Parked states: the show's state at each scene start, made by a quiet run
// (here or in a copy of the program), handed across a pipe, and a show that
// starts from one of them and from a moment inside its scene.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/parking_child.hpp"
#include "platform/frame_hash.hpp"
#include "platform/offline_machine.hpp"
#include "platform/retrace_clock.hpp"
#include "run/parked_states.hpp"
#include "run/start_gate.hpp"
#include "scenes/show.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

class LineList final : public platform::OfflineMachine::Observer {
  public:
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        lines.push_back(platform::FrameHashLine(retrace));
    }
    std::vector<std::string> lines;
};

// A run on the runner: from the show's start, or from a parked state; with
// `at`, only the retraces from the first at or after it are listed.
std::vector<std::string> Lines(const platform::Pacing& pacing,
                               const run::ParkedState* from = nullptr,
                               std::optional<platform::SongMoment> at = std::nullopt) {
    run::Description description;
    description.moduleFile = QELTH_SONG_FILE;
    description.pacing = pacing;
    description.seed = 1;
    description.collectConsole = true;
    if (from != nullptr) {
        description.start = run::StartFrom(*from, at);
    } else {
        description.start.at = at;
    }
    run::Runner runner(std::move(description));
    LineList list;
    runner.Observe(list);
    EXPECT_EQ(runner.Run().status, 0);
    return list.lines;
}

// The full show's lines from retrace `first` on.
std::vector<std::string> From(const std::vector<std::string>& full, std::int64_t first) {
    return {full.begin() + first - 1, full.end()};
}

std::vector<run::ParkedState> ParkedHere(const platform::Pacing& pacing, run::ShowEnd& end) {
    std::vector<run::ParkedState> states;
    EXPECT_EQ(run::ParkShow(
                  scenes::ShowSequence(), QELTH_SONG_FILE, pacing, 1,
                  [&](const run::ParkedState& state) { states.push_back(state); }, end),
              0);
    return states;
}

// The states a copy of the program hands back.
run::ParkedShow ParkedByCopy(const std::vector<std::string>& arguments) {
    // The copy finds the song where the program does: in its folder.
    const fs::path here = fs::current_path();
    fs::current_path(fs::path(QELTH_SONG_FILE).parent_path());
    std::string error;
    std::unique_ptr<app::ParkingChild> child =
        app::ParkingChild::Start(QELTH_BINARY, arguments, error);
    fs::current_path(here);
    EXPECT_NE(child, nullptr) << error;
    if (!child) return {};
    EXPECT_TRUE(child->Finish(error)) << error;
    return child->Show();
}

struct PacingCase {
    const char* name;
    platform::Pacing pacing;
    std::vector<std::string> arguments;
};

void PrintTo(const PacingCase& c, std::ostream* os) {
    *os << c.name;
}

platform::Pacing Fps20() {
    platform::Pacing pacing;
    pacing.mode = platform::Pacing::Mode::Rate;
    pacing.framesPerSecond = 20;
    return pacing;
}

class ParkedStates : public ::testing::TestWithParam<PacingCase> {};

// A state handed back by a copy equals the one this process parks, and the
// show started from it goes on exactly as the full show does, scene by
// scene. The restarts run in the process that has already run the whole
// show, so no scene may keep anything of an earlier run.
TEST_P(ParkedStates, HandedBackEqualsParkedHereAndRestartsAsTheFullShow) {
    const PacingCase& param = GetParam();
    const std::vector<std::string> full = Lines(param.pacing);
    run::ShowEnd end;
    const std::vector<run::ParkedState> here = ParkedHere(param.pacing, end);
    const run::ParkedShow copied = ParkedByCopy(param.arguments);
    ASSERT_EQ(here.size(), scenes::ShowSequence().size());
    ASSERT_EQ(copied.scenes.size(), here.size());
    ASSERT_TRUE(copied.end.has_value());
    EXPECT_EQ(*copied.end, end);
    EXPECT_EQ(end.retrace, static_cast<std::int64_t>(full.size()));
    for (std::size_t i = 0; i < here.size(); ++i) {
        EXPECT_EQ(copied.scenes[i], here[i]) << "scene " << i;
        EXPECT_EQ(here[i].scene, i);
    }
    for (std::size_t i = 1; i < here.size(); ++i) {
        const std::vector<std::string> lines = Lines(param.pacing, &copied.scenes[i]);
        ASSERT_FALSE(lines.empty());
        const std::int64_t first = platform::RetracesBy(here[i].sample) + 1;
        EXPECT_EQ(lines, From(full, first)) << "from scene " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Pacings, ParkedStates,
                         ::testing::Values(PacingCase{"default", {}, {"--seed", "1"}},
                                           PacingCase{
                                               "fps20", Fps20(), {"--seed", "1", "--fps", "20"}}),
                         [](const ::testing::TestParamInfo<PacingCase>& param) {
                             return std::string(param.param.name);
                         });

// The number of the first line of `full` at or after `at`.
std::int64_t FirstAtOrAfter(const std::vector<std::string>& full, const platform::SongMoment& at) {
    for (const std::string& line : full) {
        long long index = 0, sample = 0;
        unsigned position = 0, row = 0;
        if (std::sscanf(line.c_str(), "%lld %lld %u:%u", &index, &sample, &position, &row) != 4)
            break;
        const platform::PlayPosition where{static_cast<std::uint16_t>(position),
                                           static_cast<std::uint16_t>(row)};
        if (platform::MomentReached(at, where, sample)) return index;
    }
    return 0;
}

platform::SongMoment Seconds(std::int64_t sample) {
    platform::SongMoment at;
    at.sample = sample;
    return at;
}

platform::SongMoment Row(platform::PlayPosition position) {
    platform::SongMoment at;
    at.at = position;
    return at;
}

// A seek: the parked state of the scene that holds the moment, then quietly
// on to the first retrace at or after it.
TEST(ParkedStateSeek, FromTheHoldingSceneToMomentsInsideIt) {
    const std::vector<std::string> full = Lines({});
    run::ShowEnd end;
    const std::vector<run::ParkedState> states = ParkedHere({}, end);
    run::ParkedShow show{states, end};
    const struct {
        const char* name;
        platform::SongMoment at;
    } moments[] = {
        {"the show's start", Seconds(0)},
        {"a scene start on its retrace", Seconds(states[3].sample)},
        {"just after a scene start", Seconds(states[3].sample + 1)},
        {"just before a scene start", Seconds(states[4].sample - 1)},
        {"20 s into a scene", Seconds(states[6].sample + 48000 * 20)},
        {"a scene's start row", Row(states[5].show.song)},
        {"a row inside a scene", Row({20, 17})},
        {"the last retrace", Seconds(end.sample)},
    };
    for (const auto& moment : moments) {
        const run::ParkedState* holder = show.HolderOf(moment.at);
        ASSERT_NE(holder, nullptr);
        const std::int64_t first = FirstAtOrAfter(full, moment.at);
        ASSERT_GT(first, 0) << moment.name;
        EXPECT_EQ(Lines({}, holder, moment.at), From(full, first)) << moment.name;
    }
}

std::string WithFirstByte(std::string bytes, char first) {
    if (!bytes.empty()) bytes[0] = first;
    return bytes;
}

// What crosses the pipe decodes to exactly the state, and nothing else
// decodes.
TEST(ParkedStateBytes, RoundTripAndRefusals) {
    run::ParkedState state;
    state.scene = 4;
    state.sample = 123456789;
    state.copyPacing = {77, std::nullopt};
    state.show.playInfo = {12, 34};
    state.show.song = {12, 35};
    state.show.songSeconds = 101.25;
    state.show.randomSeed = 0xdeadbeef;
    state.show.palettes[8][255] = 63;
    state.show.workScreen.assign(platform::FrameBytes, 7);
    state.show.video.assign(platform::FrameBytes, 9);
    state.show.dac[3] = {1, 2, 3};
    const std::string bytes = run::EncodeParkedState(state);
    ASSERT_EQ(run::DecodeParkedState(bytes), state);

    std::string wrongScreen = bytes;
    // The work screen's length right after the fixed part: one byte less.
    const std::size_t screenLength = bytes.size() - 3 * 4 - 2 * platform::FrameBytes - 256 * 3;
    wrongScreen[screenLength] = static_cast<char>(wrongScreen[screenLength] - 1);
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"empty", ""},
        {"truncated", bytes.substr(0, bytes.size() - 1)},
        {"trailing byte", bytes + '\0'},
        {"another format", WithFirstByte(bytes, 'X')},
        {"screen of another size", wrongScreen},
    };
    for (const auto& bad : refused) EXPECT_FALSE(run::DecodeParkedState(bad.bytes)) << bad.name;
}

// Records arrive in pieces of any size; a broken stream is refused.
TEST(ParkedStateBytes, RecordsTakenAsTheyArrive) {
    run::ParkedState state;
    state.scene = 2;
    state.sample = 48000;
    const std::string stream = run::EncodeRecord(run::StateRecord, run::EncodeParkedState(state)) +
                               run::EncodeRecord(run::EndRecord, run::EncodeShowEnd({9, 99}));
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        run::ParkedShow show;
        std::string buffer, error;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            buffer += stream.substr(at, piece);
            ASSERT_TRUE(run::TakeRecords(buffer, show, error)) << error;
        }
        EXPECT_TRUE(buffer.empty());
        ASSERT_EQ(show.scenes.size(), 1u);
        EXPECT_EQ(show.scenes[0], state);
        EXPECT_EQ(show.end, (run::ShowEnd{9, 99}));
    }
    const struct {
        const char* name;
        std::string stream;
    } broken[] = {
        {"unknown kind", WithFirstByte(stream, 'Z')},
        {"a state that does not decode", run::EncodeRecord(run::StateRecord, "nonsense")},
        {"a record after the end", stream + stream},
        {"a length beyond any state", std::string("S\xff\xff\xff\x7f", 5)},
    };
    for (const auto& bad : broken) {
        run::ParkedShow show;
        std::string buffer = bad.stream, error;
        EXPECT_FALSE(run::TakeRecords(buffer, show, error)) << bad.name;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace qelth::testing
