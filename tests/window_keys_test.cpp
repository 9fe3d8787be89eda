// The window's key table, and the live window dispatching from it (on SDL's
// dummy video and audio drivers: the window's event path is the real one).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "live/live_machine.hpp"
#include "live/window_keys.hpp"
#include "platform/offline_machine.hpp"
#include "tests/module_fixtures.hpp"

namespace qelth::testing {
namespace {

using live::WindowAction;
using namespace std::chrono_literals;

TEST(WindowKeys, EachPressFindsItsRow) {
    struct Case {
        SDL_Scancode code;
        bool alt;
        std::optional<WindowAction> action;  // nothing: the demo's key
    };
    const Case cases[] = {
        {SDL_SCANCODE_RETURN, true, WindowAction::ToggleFullscreen},
        {SDL_SCANCODE_KP_ENTER, true, WindowAction::ToggleFullscreen},
        {SDL_SCANCODE_F11, false, WindowAction::ToggleFullscreen},
        {SDL_SCANCODE_F11, true, WindowAction::ToggleFullscreen},
        {SDL_SCANCODE_F12, false, WindowAction::SavePicture},
        {SDL_SCANCODE_ESCAPE, false, WindowAction::DemoKey},
        // Enter without Alt, and keys the table does not name, are the demo's.
        {SDL_SCANCODE_RETURN, false, std::nullopt},
        {SDL_SCANCODE_KP_ENTER, false, std::nullopt},
        {SDL_SCANCODE_A, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const live::WindowKey* key = live::FindWindowKey(c.code, c.alt);
        SCOPED_TRACE(std::string(SDL_GetScancodeName(c.code)) + (c.alt ? " with Alt" : ""));
        ASSERT_EQ(key != nullptr, c.action.has_value());
        if (key != nullptr) {
            EXPECT_EQ(key->action, *c.action);
        }
    }
}

TEST(WindowKeys, EveryRowIsNamedAndExplained) {
    EXPECT_EQ(live::KeyNames(live::WindowKeys()[0]), "Alt+Enter, F11");
    for (const live::WindowKey& key : live::WindowKeys()) {
        EXPECT_FALSE(live::KeyNames(key).empty());
        EXPECT_FALSE(key.help.empty());
        EXPECT_NE(key.presses[0].scancode, 0);
    }
}

// The bytes the keyboard routine read from the port, in order.
std::vector<std::uint8_t> portBytes;
void RecordPortByte() {
    portBytes.push_back(platform::Hardware().ReadKeyboardPort());
}

void PressAndRelease(SDL_Scancode code, Uint16 modifiers) {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = code;
        event.key.keysym.mod = modifiers;
        SDL_PushEvent(&event);
    }
}

// The window takes its own keys (neither press nor release reaches the
// demo) and does what their rows say; every other key reaches the demo.
TEST(WindowKeys, TheWindowTakesItsKeysAndPassesOnTheRest) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempFolder folder;  // F12 saves into the current folder
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    std::string error;
    std::unique_ptr<live::LiveMachine> machine =
        live::LiveMachine::Open(live::LiveMachine::Options{}, error);
    ASSERT_NE(machine, nullptr) << error;
    platform::OfflineMachine offline;
    machine->Attach(offline);
    platform::MachineScope scope(offline);
    portBytes.clear();
    bool sawAll = false;
    machine->Run([&] {
        offline.SetKeyboardVector(RecordPortByte);
        PressAndRelease(SDL_SCANCODE_RETURN, KMOD_LALT);
        PressAndRelease(SDL_SCANCODE_F12, KMOD_NONE);
        PressAndRelease(SDL_SCANCODE_RETURN, KMOD_NONE);
        PressAndRelease(SDL_SCANCODE_A, KMOD_NONE);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!sawAll && std::chrono::steady_clock::now() < until) {
            offline.Idle();
            sawAll = !portBytes.empty() && portBytes.back() == 0x9E;  // A released
            std::this_thread::sleep_for(1ms);
        }
        offline.SetKeyboardVector(nullptr);
        return 0;
    });
    std::filesystem::current_path(before);
    ASSERT_TRUE(sawAll);
    // Enter (1Ch) and A (1Eh), each pressed and released; nothing of F12
    // (58h) or of Enter with Alt.
    EXPECT_EQ(portBytes, (std::vector<std::uint8_t>{0x1C, 0x9C, 0x1E, 0x9E}));
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        pictures += entry.path().extension() == ".png";
    EXPECT_EQ(pictures, 1);
}

}  // namespace
}  // namespace qelth::testing
