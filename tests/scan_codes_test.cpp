/*
 * Checks the mapping from SDL scancodes to PC Set 1 key codes. A lookup may come back empty, so
 * the tests ask whether there is a key before reading its make code and extended flag.
 */
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include "live/scan_codes.hpp"

namespace qelth::testing {
namespace {

TEST(ScanCodes, ModernKeysBecomeTheirSet1Codes) {
    struct Case {
        SDL_Scancode key;
        unsigned char makeCode;
        bool extended;
    };
    // Return and keypad Enter share 0x1C, Up and keypad 8 share 0x48; only the extended flag tells
    // each pair apart.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, false}, {SDL_SCANCODE_A, 0x1E, false},
        {SDL_SCANCODE_0, 0x0B, false},      {SDL_SCANCODE_SPACE, 0x39, false},
        {SDL_SCANCODE_RETURN, 0x1C, false}, {SDL_SCANCODE_KP_ENTER, 0x1C, true},
        {SDL_SCANCODE_UP, 0x48, true},      {SDL_SCANCODE_KP_8, 0x48, false},
        {SDL_SCANCODE_RCTRL, 0x1D, true},   {SDL_SCANCODE_F12, 0x58, false},
    };
    for (const Case& c : cases) {
        const auto key = live::Set1KeyFor(c.key);
        ASSERT_TRUE(key) << c.key;
        EXPECT_EQ(key->makeCode, c.makeCode) << c.key;
        EXPECT_EQ(key->extended, c.extended) << c.key;
    }
}

TEST(ScanCodes, KeysThePcKeyboardDidNotHaveAreNotSent) {
    for (SDL_Scancode key : {SDL_SCANCODE_F13, SDL_SCANCODE_AUDIONEXT, SDL_SCANCODE_UNKNOWN}) {
        EXPECT_FALSE(live::Set1KeyFor(key)) << key;
    }
}

TEST(ScanCodes, EveryMakeCodeFitsSevenBits) {
    for (int key = 0; key < SDL_NUM_SCANCODES; ++key) {
        if (const auto set1 = live::Set1KeyFor(key)) {
            // Set 1 uses bit 7 to mark a release, so a make code of 0x80 or more would read as
            // one.
            EXPECT_GT(set1->makeCode, 0) << key;
            EXPECT_LT(set1->makeCode, 0x80) << key;
        }
    }
}

}  // namespace
}  // namespace qelth::testing
