#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "core/driver.hpp"
#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/shared_tables.hpp"
#include "music/module_control.hpp"
#include "music/play_info.hpp"
#include "platform/offline_machine.hpp"
#include "tests/module_fixtures.hpp"

namespace qelth::testing {
namespace {

const std::vector<std::string> CreditLines = {
    ".Velmora Dustane.zul88.Vor nal ket zim qelth?... ",
    "Uses Midas by Sahara Surfers.",
    "Code    - Halvostin",
    "music   - Quensel",
    "picture - Fasseri",
};

// What the test scenes saw of the machine while they ran.
struct Observed {
    std::vector<std::string> ran;
    bool tablesBuilt = false;
    bool keyboardInstalled = false;
    bool framesCounted = false;
};
Observed observed;
platform::OfflineMachine* machine = nullptr;

void LookAround(const char* name) {
    observed.ran.emplace_back(name);
    observed.tablesBuilt =
        core::WorkScreen != nullptr && core::CosTab != nullptr && core::CosTab[0] == 1.0;
    const std::uint16_t before = core::FrameCount.load();
    machine->AdvanceTo(machine->Now() + platform::SampleRate / 10);
    observed.framesCounted = core::FrameCount.load() != before;
    machine->DeliverScanCode(0x39);
    observed.keyboardInstalled = core::KeyDown[0x39].load() == 1;
    machine->DeliverScanCode(0xB9);
}
void First() {
    LookAround("first");
}
void Second() {
    LookAround("second");
}
void SecondHoldingEsc() {
    LookAround("second");
    machine->DeliverScanCode(0x01);
}
void Third() {
    LookAround("third");
}
void OutOfMemory() {
    LookAround("out of memory");
    throw std::bad_alloc();
}
// Scan codes the second scene's keyboard sends after it has looked around.
std::vector<std::uint8_t> keysInSecond;
void SecondWithKeys() {
    LookAround("second");
    for (std::uint8_t byte : keysInSecond) machine->DeliverScanCode(byte);
}

class DriverTest : public ::testing::Test {
  protected:
    DriverTest() : options_(MakeOptions()), machine_(options_), scope_(machine_) {
        observed = {};
        machine = &machine_;
        for (auto& key : core::KeyDown) key.store(0);
        WriteBytes(folder_.Path() / "exel.s3m", PlayableModule(4, 4));
        moduleName_ = (folder_.Path() / "exel.s3m").string();
    }
    ~DriverTest() override { machine = nullptr; }

    int Run(std::span<const core::Scene> scenes, std::string moduleName = {}) {
        core::DriverOptions driver;
        driver.moduleFileName = moduleName.empty() ? moduleName_ : moduleName;
        return core::RunDemo(scenes, driver);
    }

    // The keyboard routine and the retrace timer are gone, the song stopped.
    static void ExpectMachinePutBack() {
        machine->DeliverScanCode(0x1E);
        EXPECT_EQ(core::KeyDown[0x1E].load(), 0);
        const std::uint16_t frames = core::FrameCount.load();
        machine->AdvanceTo(machine->Now() + platform::SampleRate);
        EXPECT_EQ(core::FrameCount.load(), frames);
        EXPECT_EQ(machine->ReadPlayPosition(), platform::PlayPosition{});
    }

    std::vector<std::string> console_;
    TempFolder folder_;
    std::string moduleName_;

  private:
    platform::OfflineMachine::Options MakeOptions() {
        platform::OfflineMachine::Options options;
        options.consoleLog = &console_;
        return options;
    }
    platform::OfflineMachine::Options options_;
    platform::OfflineMachine machine_;
    platform::MachineScope scope_;
};

TEST_F(DriverTest, RunsEverySceneInOrderBetweenStartUpAndTheCredits) {
    const core::Scene scenes[] = {{"first", First}, {"second", Second}, {"third", Third}};
    EXPECT_EQ(Run(scenes), 0);
    EXPECT_EQ(observed.ran, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(observed.tablesBuilt);
    EXPECT_TRUE(observed.keyboardInstalled);
    EXPECT_TRUE(observed.framesCounted);
    std::vector<std::string> expected = {"Screwing system..."};
    expected.insert(expected.end(), CreditLines.begin(), CreditLines.end());
    EXPECT_EQ(console_, expected);
}

TEST_F(DriverTest, EscAfterAnySceneButTheLastEndsTheShow) {
    const core::Scene scenes[] = {{"first", First}, {"second", SecondHoldingEsc}, {"third", Third}};
    EXPECT_EQ(Run(scenes), 0);
    EXPECT_EQ(observed.ran, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(console_.size(), 6u);
    EXPECT_EQ(console_.back(), CreditLines.back());
}

// The driver's test after a scene reads KeyDown[1] as it stands then: a press
// released again is lost, and a held ESC counts even when another key has
// been pressed since (the keyboard port no longer shows the ESC code).
TEST_F(DriverTest, TheTestAfterASceneSeesEscOnlyWhileItIsHeld) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {"ESC held", {0x01}, {"first", "second"}},
        {"ESC pressed and released", {0x01, 0x81}, {"first", "second", "third"}},
        {"ESC held, then space pressed", {0x01, 0x39}, {"first", "second"}},
        {"ESC held, space pressed and released", {0x01, 0x39, 0xB9}, {"first", "second"}},
        {"another key held", {0x1E}, {"first", "second", "third"}},
    };
    const core::Scene scenes[] = {{"first", First}, {"second", SecondWithKeys}, {"third", Third}};
    for (const Case& c : cases) {
        observed = {};
        console_.clear();
        for (auto& key : core::KeyDown) key.store(0);
        keysInSecond = c.keys;
        EXPECT_EQ(Run(scenes), 0) << c.name;
        EXPECT_EQ(observed.ran, c.ran) << c.name;
        ASSERT_EQ(console_.size(), 6u) << c.name;
        EXPECT_EQ(console_.back(), CreditLines.back()) << c.name;
    }
    keysInSecond.clear();
}

TEST_F(DriverTest, TheLastSceneIsFollowedByShutDownWhateverTheKeys) {
    const core::Scene scenes[] = {{"first", First}, {"second", SecondHoldingEsc}};
    EXPECT_EQ(Run(scenes), 0);
    EXPECT_EQ(observed.ran.size(), 2u);
    EXPECT_EQ(console_.size(), 6u);
}

TEST_F(DriverTest, ShutDownPutsTheMachineBack) {
    const core::Scene scenes[] = {{"first", First}};
    ASSERT_EQ(Run(scenes), 0);
    EXPECT_EQ(core::WorkScreen, nullptr);
    ExpectMachinePutBack();
}

TEST_F(DriverTest, AMusicFailureEndsBeforeGraphicsWithStatusOne) {
    const core::Scene scenes[] = {{"first", First}};
    EXPECT_EQ(Run(scenes, (folder_.Path() / "missing.s3m").string()), 1);
    EXPECT_TRUE(observed.ran.empty());
    EXPECT_EQ(console_,
              (std::vector<std::string>{"Screwing system...", "MIDAS Error: File does not exist"}));
    EXPECT_EQ(core::WorkScreen, nullptr);
    machine->DeliverScanCode(0x1E);
    EXPECT_EQ(core::KeyDown[0x1E].load(), 0);  // the keyboard routine was never installed
}

// Memory running out in a scene ends the program with status 1, and the
// machine is left as ShutDown leaves it: keyboard routine and retrace timer
// gone, the song stopped, the tables freed.
TEST_F(DriverTest, RunningOutOfMemoryPutsTheMachineBack) {
    const core::Scene scenes[] = {{"first", OutOfMemory}, {"second", Second}};
    EXPECT_EQ(Run(scenes), 1);
    EXPECT_EQ(observed.ran, std::vector<std::string>{"out of memory"});
    EXPECT_EQ(core::WorkScreen, nullptr);
    ExpectMachinePutBack();
    EXPECT_EQ(music::SongModule, nullptr);
}

// A scene that waits for the song forever, polling as scenes do, with a
// resource of its own that must be freed on the way out.
int scenesHolding = 0;
void WaitsForever() {
    observed.ran.emplace_back("waits");
    struct Held {
        Held() { ++scenesHolding; }
        ~Held() { --scenesHolding; }
    } held;
    for (;;) machine->Idle();
}

// Asks the machine to stop at the first retrace at or after `at`.
class StopAt final : public platform::OfflineMachine::Observer {
  public:
    StopAt(platform::StopKind kind, std::int64_t at) : kind_(kind), at_(at) {}
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        ++seen;
        if (retrace.sample >= at_ && !asked) {
            asked = retrace.index;
            machine->RequestStop(kind_);
        }
    }
    std::int64_t seen = 0;
    std::int64_t asked = 0;

  private:
    platform::StopKind kind_;
    std::int64_t at_;
};

// Counts the retraces it sees.
class Counter final : public platform::OfflineMachine::Observer {
  public:
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        last = retrace.index;
    }
    std::int64_t last = 0;
};

// A stop asked for by an output unwinds the running scene (freeing what it
// holds) and always ends with ShutDown: the machine put back, the credits
// for a show that ends, none for one that is abandoned. No later scene runs;
// the status is 0 either way (the front-end words an abandoned run).
TEST_F(DriverTest, AStopAskedForByAnOutputUnwindsTheSceneAndEndsWithShutDown) {
    struct Case {
        const char* name;
        platform::StopKind kind;
        bool credits;
        bool laterObserversSeeTheLastRetrace;
    };
    const Case cases[] = {
        {"the show ends there", platform::StopKind::EndShow, true, true},
        {"abandoned", platform::StopKind::Abandon, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observed = {};
        scenesHolding = 0;
        // A machine of its own: a machine honours one stop.
        std::vector<std::string> console;
        platform::OfflineMachine::Options options;
        options.consoleLog = &console;
        platform::OfflineMachine own(options);
        const platform::MachineScope scope(own);
        machine = &own;
        StopAt stop(c.kind, platform::SampleRate / 2);
        Counter after;
        own.AddObserver(stop);
        own.AddObserver(after);
        const core::Scene scenes[] = {{"first", First}, {"waits", WaitsForever}, {"third", Third}};
        EXPECT_EQ(Run(scenes), 0);
        EXPECT_EQ(observed.ran, (std::vector<std::string>{"first", "waits"}));
        EXPECT_EQ(scenesHolding, 0);
        EXPECT_TRUE(machine->Stopped());
        // No retrace after the one at which the stop was asked for.
        EXPECT_EQ(stop.seen, stop.asked);
        EXPECT_EQ(after.last, c.laterObserversSeeTheLastRetrace ? stop.asked : stop.asked - 1);
        std::vector<std::string> expected = {"Screwing system..."};
        if (c.credits) expected.insert(expected.end(), CreditLines.begin(), CreditLines.end());
        EXPECT_EQ(console, expected);
        ExpectMachinePutBack();
        machine = nullptr;
    }
}

}  // namespace
}  // namespace qelth::testing
