// Starting the show at a later scene: the song where a full run has it when
// that scene begins, and everything the scenes before it leave behind.
#include <gtest/gtest.h>

#include <sstream>

#include "app/scene_jump.hpp"
#include "core/driver.hpp"
#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/random.hpp"
#include "core/shared_tables.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "platform/offline_machine.hpp"
#include "run/jump.hpp"
#include "scenes/show.hpp"
#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

// What a scene found when it began.
struct Entry {
    bool ran = false;
    platform::PlayPosition playInfo;
    platform::PlayPosition heard;  // the player's own position
    std::uint16_t frameCount = 0;
    std::uint16_t sceneStart = 0;
    std::uint16_t nextRandom = 0;
    std::vector<std::uint8_t> workScreen, auxScreen, video;
    std::array<std::uint8_t, 256> palR{};
    std::array<platform::DacColor, 256> dac{};
};

// Global because the scenes take no arguments and return nothing. Run clears these before each
// show, and each scene fills its own entry as it begins.
Entry entries[3];
// Goes up once when SceneOne is done, not once per frame. Zero after a jump means SceneOne did not
// run to its end.
int firstSceneFrames = 0;

// Each scene calls this before it draws or changes anything, so an entry holds only what came from
// before the scene.
void Note(Entry& entry) {
    entry.ran = true;
    // The program's own copy, as last refreshed by UpdatePlayInfo; `heard` below asks the machine
    // instead, so the two are compared separately.
    entry.playInfo = {music::PlayInfo.Position, music::PlayInfo.Row};
    entry.frameCount = core::FrameCount.load();
    entry.sceneStart = music::SceneStart;
    entry.workScreen.assign(core::WorkScreen, core::WorkScreen + core::FrameBytes);
    entry.auxScreen.assign(core::AuxScreen, core::AuxScreen + core::FrameBytes);
    const std::uint8_t* video = platform::Hardware().VideoMemory();
    entry.video.assign(video, video + core::FrameBytes);
    std::copy_n(core::PalR, 256, entry.palR.begin());
    for (int i = 0; i < 256; ++i)
        entry.dac[i] = platform::Hardware().GetDac(static_cast<std::uint8_t>(i));
    entry.heard = platform::Hardware().ReadPlayPosition();
    // Drawing a number moves the generator on, so the draw is part of what the scene does. It
    // happens in every run that enters the scene, which keeps the later numbers comparable.
    entry.nextRandom = core::Random(60000);
}

// Draws random frames until the song reaches position `end`.
void DrawUntil(std::uint16_t end) {
    while (true) {
        music::UpdatePlayInfo();
        // Tested before drawing, so no frame is drawn once the song has reached `end`.
        if (music::PlayInfo.Position >= end) return;
        // One byte in 97 of both screens comes from the generator. What a scene leaves therefore
        // depends on the seed and on the number of frames drawn, and a run with a frame more or
        // less would end with other bytes.
        for (std::size_t i = 0; i < core::FrameBytes; i += 97) {
            core::WorkScreen[i] = static_cast<std::uint8_t>(core::Random(256));
            core::AuxScreen[i] = static_cast<std::uint8_t>(core::Random(256));
        }
        core::PalR[core::Random(256)] = static_cast<std::uint8_t>(core::Random(64));
        gfx::SetDacColor(static_cast<std::uint8_t>(core::Random(256)), 1, 2, 3);
        gfx::CopyScreen(core::WorkScreen, 0, 64000);
        // A key still held from an earlier run would end the scene after one frame, which is why
        // Fresh stores 0 in all of them.
        if (core::KeyDown[core::EscMakeCode].load() == 1) return;
    }
}

void SceneOne() {
    Note(entries[0]);
    // Fresh leaves 0 here, so 77 in a later scene has to stem from this one.
    music::SceneStart = 77;
    DrawUntil(2);
    ++firstSceneFrames;
}
void SceneTwo() {
    Note(entries[1]);
    DrawUntil(3);
}
void SceneThree() {
    Note(entries[2]);
}

// Indexes count from 0: Find(1) and Run(1, ...) both mean "two", which begins when the song
// reaches position 2.
constexpr core::Scene Scenes[] = {{"one", SceneOne}, {"two", SceneTwo}, {"three", SceneThree}};

// Plays the three small scenes on an offline machine with a generated song. Find makes the dry run
// and Run plays the show, both with the same module and seed 5; with different seeds their random
// pictures could not agree. The core and music values are global and outlive a run, so Fresh
// resets them where a run has to begin from nothing.
class SceneJump : public ::testing::Test {
  protected:
    SceneJump() {
        // About 8 rows a second, 6 orders.
        WriteBytes(folder_.Path() / "song.s3m", PlayableModule(4, 6, 6, 125));
        module_ = (folder_.Path() / "song.s3m").string();
        Fresh();
    }

    // What a program that has just started holds.
    static void Fresh() {
        for (auto& key : core::KeyDown) key.store(0);
        music::PlayInfo = {};
        music::SceneStart = 0;
    }

    run::SceneStart Find(std::size_t index) {
        Fresh();
        return run::FindSceneStart(Scenes, index, module_, {}, 5);
    }

    // Runs the show from `first` (with what the dry run found) and returns
    // what each scene saw.
    std::array<Entry, 3> Run(std::size_t first, const core::ShowState* resume,
                             std::int64_t clock = 0) {
        // A resumed run gets its state from `resume`, so the globals are left as the run before it
        // left them.
        if (resume == nullptr) Fresh();
        for (Entry& entry : entries) entry = {};
        firstSceneFrames = 0;
        std::vector<std::string> console;
        platform::OfflineMachine::Options options;
        options.seed = 5;
        options.consoleLog = &console;
        platform::OfflineMachine machine(options);
        // In song samples: 0 for a full run, the dry run's `sample` for a jump. Set before the
        // driver starts, so the scene begins with the clock already there.
        machine.StartClockAt(clock);
        platform::MachineScope scope(machine);
        core::DriverOptions driver;
        driver.moduleFileName = module_;
        driver.firstScene = first;
        driver.resume = resume;
        EXPECT_EQ(core::RunDemo(Scenes, driver), 0);
        EXPECT_EQ(console.size(), 6u);  // start line and the credits
        // Returned as copies, so a test can keep a full run's entries while the next run
        // overwrites the globals.
        return {entries[0], entries[1], entries[2]};
    }

    TempFolder folder_;
    std::string module_;
};

// Plays the show in full, makes a dry run up to the second scene, then resumes there with the
// state and sample found. The jump has to match the full run both on entering scene two and one
// scene later.
TEST_F(SceneJump, TheSceneFindsWhatAFullRunLeavesIt) {
    const std::array<Entry, 3> full = Run(0, nullptr);
    ASSERT_TRUE(full[1].ran);
    EXPECT_EQ(full[1].playInfo.position, 2);

    const run::SceneStart found = Find(1);
    ASSERT_EQ(found.status, 0);
    ASSERT_TRUE(found.state);
    // Compared before the jump, so a dry run that went wrong shows here and not only as a bad
    // resume.
    EXPECT_EQ(found.state->playInfo, full[1].playInfo);

    // Scene two begins at position 2, so its sample must lie after the song's start.
    EXPECT_GT(found.sample, 0);
    const std::array<Entry, 3> jump = Run(1, &*found.state, found.sample);
    EXPECT_FALSE(jump[0].ran);
    EXPECT_EQ(firstSceneFrames, 0);
    ASSERT_TRUE(jump[1].ran);
    // The song plays from where the scene began in the full run.
    EXPECT_EQ(jump[1].heard, full[1].heard);
    EXPECT_EQ(jump[1].playInfo, full[1].playInfo);
    EXPECT_EQ(jump[1].sceneStart, 77);
    EXPECT_EQ(jump[1].frameCount, full[1].frameCount);
    // Two zeros would pass the line above as well; this makes sure that scene one's frames were
    // counted.
    EXPECT_NE(jump[1].frameCount, 0);
    EXPECT_EQ(jump[1].nextRandom, full[1].nextRandom);
    EXPECT_TRUE(jump[1].workScreen == full[1].workScreen);
    EXPECT_TRUE(jump[1].auxScreen == full[1].auxScreen);
    EXPECT_TRUE(jump[1].video == full[1].video);
    EXPECT_EQ(jump[1].palR, full[1].palR);
    EXPECT_EQ(jump[1].dac, full[1].dac);
    // And the scenes after it follow as in the full run, frame for frame.
    ASSERT_TRUE(jump[2].ran);
    // Scene two has drawn random frames in between, so a generator or clock slightly off at the
    // jump would show up by now.
    EXPECT_EQ(jump[2].playInfo, full[2].playInfo);
    EXPECT_EQ(jump[2].frameCount, full[2].frameCount);
    EXPECT_EQ(jump[2].nextRandom, full[2].nextRandom);
    EXPECT_TRUE(jump[2].video == full[2].video);
}

TEST_F(SceneJump, BeforeTheFirstSceneItIsWhatStartUpLeaves) {
    const run::SceneStart found = Find(0);
    ASSERT_TRUE(found.state);
    EXPECT_EQ(found.state->playInfo, (platform::PlayPosition{0, 0}));
    EXPECT_EQ(found.state->frameCount, 0);
    // The seed that Find passes, still unchanged because no scene has run.
    EXPECT_EQ(found.state->randomSeed, 5u);
    EXPECT_EQ(found.state->workScreen, std::vector<std::uint8_t>(core::FrameBytes, 0));
    EXPECT_EQ(found.state->video, std::vector<std::uint8_t>(core::FrameBytes, 0));
}

TEST_F(SceneJump, AModuleThatCannotBePlayedFailsTheDryRun) {
    // The scene index is valid, so the absent song is the sole reason for status 1. The state
    // stays empty then and must not be dereferenced.
    const run::SceneStart found =
        run::FindSceneStart(Scenes, 1, (folder_.Path() / "missing.s3m").string(), {}, 5);
    EXPECT_EQ(found.status, 1);
    EXPECT_FALSE(found.state);
}

TEST(SceneNames, NumbersAndNamesFindTheirScene) {
    struct Case {
        const char* text;
        std::optional<std::size_t> index;
        const char* errorContains;
    };
    // Numbers count from 1 and indexes from 0. A leading zero is accepted, so "06" gives index 5,
    // and names match by case. "11" is refused as a number out of range, but "99999999999" and
    // "-1" are reported as unknown names.
    const Case cases[] = {
        {"1", 0, ""},
        {"title", 0, ""},
        {"2", 1, ""},
        {"5", 4, ""},  // the tunnel is the fifth scene of the show
        {"tunnel", 4, ""},
        {"06", 5, ""},
        {"starfield", 5, ""},
        {"10", 9, ""},
        {"end", 9, ""},
        {"0", std::nullopt, "there is no scene 0; the scenes are 1 to 10"},
        {"11", std::nullopt, "there is no scene 11; the scenes are 1 to 10"},
        {"99999999999", std::nullopt, "no scene is called '99999999999'"},
        {"Tunnel", std::nullopt, "no scene is called 'Tunnel'"},
        {"-1", std::nullopt, "no scene is called '-1'"},
        {"", std::nullopt, "no scene is called ''"},
    };
    for (const Case& c : cases) {
        // New for each row, so a message from the row before cannot satisfy this one.
        std::string error;
        EXPECT_EQ(app::ResolveScene(scenes::ShowSequence(), c.text, error), c.index) << c.text;
        // An empty `errorContains` is found in any string, so the rows that succeed do not check
        // the message.
        EXPECT_NE(error.find(c.errorContains), std::string::npos) << c.text << ": " << error;
    }
}

// A scene added to the show's table is reachable by its number and name, and
// listed, with nothing else to change.
TEST(SceneNames, TheTableAloneNamesAndNumbersTheScenes) {
    std::vector<core::Scene> show(scenes::ShowSequence().begin(), scenes::ShowSequence().end());
    // Index 5 is number 6, so "starfield" moves from index 5 to 6 and the last scene becomes
    // number 11. The function may be null because names and numbers are looked up without running
    // a scene.
    show.insert(show.begin() + 5, {"plasma", nullptr});
    std::string error;
    EXPECT_EQ(app::ResolveScene(show, "plasma", error), 5u);
    EXPECT_EQ(app::ResolveScene(show, "6", error), 5u);
    EXPECT_EQ(app::ResolveScene(show, "starfield", error), 6u);
    EXPECT_EQ(app::ResolveScene(show, "11", error), 10u);
    EXPECT_FALSE(app::ResolveScene(show, "12", error));
    EXPECT_NE(error.find("the scenes are 1 to 11"), std::string::npos) << error;
    EXPECT_NE(app::SceneList(show).find(" 5  tunnel\n 6  plasma\n 7  starfield\n"),
              std::string::npos);
}

TEST(SceneNames, TheListShowsAllTenInShowOrder) {
    // The number is padded to two columns and followed by two spaces, so names start at column 4;
    // the program test below cuts its lines there.
    EXPECT_EQ(app::SceneList(scenes::ShowSequence()),
              " 1  title\n 2  wireframe\n 3  wavescope\n 4  greetings\n 5  tunnel\n"
              " 6  starfield\n 7  lightray\n 8  balls\n 9  fire\n10  end\n");
}

// --- The program -----------------------------------------------------------

using Outcome = ProgramOutcome;

// The --verbose line of `scene` starting, or "" when it did not start.
std::string StartLine(const std::string& err, const std::string& scene) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 matches only at the start of the line, and the space after the
        // name keeps it from matching a longer name that begins the same way.
        if (line.rfind("qelth: " + scene + " ", 0) == 0 &&
            line.find(" starts ") != std::string::npos) {
            return line;
        }
    }
    return "";
}

// Runs the program once in full, then once from each scene it lists, and compares standard output,
// the line logged when the scene starts, and a picture taken soon after.
TEST(SceneJumpProgram, EveryLaterSceneRunsAsInTheFullShow) {
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    const Outcome full = RunProgram(folder.Path(), "--headless --seed 2 --verbose");
    ASSERT_EQ(full.status, 0) << full.err;
    const Outcome list = RunProgram(folder.Path(), "--list-scenes");
    ASSERT_EQ(list.status, 0);
    std::istringstream lines(list.out);
    int listed = 0;
    for (std::string line; std::getline(lines, line); ++listed) {
        const std::string name = line.substr(4);
        // Stops the test before a surplus line would index past the end of the show's table.
        ASSERT_LT(static_cast<std::size_t>(listed), scenes::ShowSequence().size());
        EXPECT_EQ(name, scenes::ShowSequence()[static_cast<std::size_t>(listed)].name);
        const Outcome jump =
            RunProgram(folder.Path(), "--headless --seed 2 --verbose --scene " + name);
        ASSERT_EQ(jump.status, 0) << name << ": " << jump.err;
        EXPECT_EQ(jump.out, full.out) << name;
        const std::string expected = StartLine(full.err, name);
        ASSERT_NE(expected, "") << name;
        EXPECT_EQ(StartLine(jump.err, name), expected) << name;
        // The picture a little later is the full show's, pixel for pixel.
        const int position = std::stoi(expected.substr(expected.find("position ") + 9));
        const std::string shot = "--seed 2 --shot " + std::to_string(position + 1) + ":20 ";
        ASSERT_EQ(RunProgram(folder.Path(), shot + "full.png").status, 0) << name;
        ASSERT_EQ(RunProgram(folder.Path(), shot + "jump.png --scene " + name).status, 0) << name;
        const std::string picture = ReadText(folder.Path() / "full.png");
        // Two empty files would also compare equal below.
        EXPECT_GT(picture.size(), 100u);
        EXPECT_TRUE(ReadText(folder.Path() / "jump.png") == picture) << name;
    }
    // A list that is empty or too short would pass the loop without a failure.
    EXPECT_EQ(static_cast<std::size_t>(listed), scenes::ShowSequence().size());
}

TEST(SceneJumpProgram, UnknownScenesAreACommandLineMistake) {
    TempFolder folder;
    // There is no song in the folder yet, so the scene argument alone has to lead to status 2.
    for (const char* scene : {"0", "11", "nosuch"}) {
        const Outcome outcome =
            RunProgram(folder.Path(), std::string("--headless --scene ") + scene);
        EXPECT_EQ(outcome.status, 2) << scene;
        EXPECT_EQ(outcome.out, "") << scene;
        EXPECT_NE(outcome.err.find("--scene"), std::string::npos) << outcome.err;
    }
    // An end before the chosen scene begins.
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    // Two ways of writing an end, both earlier than the start of the show's fifth scene.
    for (const char* until : {"0:1", "0.5"}) {
        const Outcome outcome =
            RunProgram(folder.Path(), std::string("--scene tunnel --until ") + until);
        EXPECT_EQ(outcome.status, 2) << until;
        EXPECT_NE(outcome.err.find("--until is before the tunnel scene starts"), std::string::npos)
            << outcome.err;
    }
}

}  // namespace
}  // namespace qelth::testing
