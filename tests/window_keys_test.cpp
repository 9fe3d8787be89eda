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
#include "tests/dummy_window.hpp"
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
        bool shift = false;
    };
    const Case cases[] = {
        {SDL_SCANCODE_RETURN, true, WindowAction::ToggleFullscreen},
        {SDL_SCANCODE_KP_ENTER, true, WindowAction::ToggleFullscreen},
        {SDL_SCANCODE_F11, false, WindowAction::ToggleFullscreen},
        {SDL_SCANCODE_F11, true, WindowAction::ToggleFullscreen},
        {SDL_SCANCODE_F12, false, WindowAction::SavePicture},
        {SDL_SCANCODE_ESCAPE, false, WindowAction::DemoKey},
        {SDL_SCANCODE_SPACE, false, WindowAction::TogglePause},
        {SDL_SCANCODE_LEFT, false, WindowAction::SeekBack},
        {SDL_SCANCODE_RIGHT, false, WindowAction::SeekForward},
        {SDL_SCANCODE_PAGEUP, false, WindowAction::PreviousScene},
        {SDL_SCANCODE_PAGEDOWN, false, WindowAction::NextScene},
        {SDL_SCANCODE_HOME, false, WindowAction::ShowStart},
        {SDL_SCANCODE_COMMA, false, WindowAction::StepBack},
        {SDL_SCANCODE_PERIOD, false, WindowAction::StepForward},
        {SDL_SCANCODE_M, false, WindowAction::ToggleMute},
        {SDL_SCANCODE_F1, false, WindowAction::KeyList},
        {SDL_SCANCODE_SLASH, false, WindowAction::KeyList, true},  // "?"
        // Enter without Alt, "/" without Shift, and keys the table does not
        // name, are the demo's.
        {SDL_SCANCODE_RETURN, false, std::nullopt},
        {SDL_SCANCODE_KP_ENTER, false, std::nullopt},
        {SDL_SCANCODE_SLASH, false, std::nullopt},
        {SDL_SCANCODE_A, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const live::WindowKey* key = live::FindWindowKey(c.code, c.alt, c.shift);
        SCOPED_TRACE(std::string(SDL_GetScancodeName(c.code)) + (c.alt ? " with Alt" : "") +
                     (c.shift ? " with Shift" : ""));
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

// No press is in two rows: the first row would take it and the second
// never see it (a press that needs a modifier is another press).
TEST(WindowKeys, NoPressIsInTwoRows) {
    for (const live::WindowKey& key : live::WindowKeys()) {
        for (const live::KeyPress& press : key.presses) {
            if (press.scancode == 0) continue;
            SCOPED_TRACE(live::KeyNames(key));
            EXPECT_EQ(live::FindWindowKey(press.scancode, press.alt, press.shift), &key);
        }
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
    TempFolder folder;  // F12 saves into the current folder
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    DummyWindow window;
    ASSERT_TRUE(window.Opened()) << window.Error();
    platform::OfflineMachine& offline = window.Machine();
    portBytes.clear();
    bool sawAll = false;
    window.Window().Run([&] {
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
