/*
 * Delivers scan-code bytes to an offline machine and checks the key table and the keyboard port,
 * then checks the 16-bit frame counter. A byte's low seven bits pick the KeyDown entry and its top
 * bit means release, so prefix and error bytes change entries too. KeyDown and FrameCount are
 * globals that outlive a test, so each key case starts with a new OfflineShow.
 */
#include <gtest/gtest.h>

#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "tests/offline_show.hpp"

namespace qelth::testing {
namespace {

using core::KeyDown;

struct KeyCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int key;
    std::uint8_t expected;
};

TEST(KeyHandler, FollowsPressesAndReleasesByMakeCode) {
    const KeyCase cases[] = {
        {"ESC press", {0x01}, 1, 1},
        {"ESC press then release", {0x01, 0x81}, 1, 0},
        {"space press", {0x39}, 0x39, 1},
        {"prefix E0 releases key 96", {0x60, 0xE0}, 96, 0},
        {"prefix E1 releases key 97", {0x61, 0xE1}, 97, 0},
        {"extended key shares its base key", {0xE0, 0x48}, 0x48, 1},
        {"controller error 00h presses key 0", {0x00}, 0, 1},
        {"controller error FFh releases key 127", {0x7F, 0xFF}, 127, 0},
    };
    for (const KeyCase& c : cases) {
        OfflineShow show;
        // Order matters: the last byte for a key decides its state, so 0x01 then 0x81 leaves entry
        // 1 at 0.
        for (std::uint8_t byte : c.bytes) show.Machine().DeliverScanCode(byte);
        EXPECT_EQ(KeyDown[c.key].load(), c.expected) << c.name;
    }
}

TEST(KeyHandler, OnlyTheAddressedEntryChanges) {
    OfflineShow show;
    show.Machine().DeliverScanCode(0x00);
    show.Machine().DeliverScanCode(0xFF);
    // 0xFF releases key 127, which was already up, so only key 0 differs from 0.
    for (int key = 1; key < 128; ++key) EXPECT_EQ(KeyDown[key].load(), 0) << key;
    EXPECT_EQ(KeyDown[0].load(), 1);
}

TEST(KeyHandler, PortKeepsTheLastByteForTheDirectReaders) {
    OfflineShow show;
    show.PressEsc();
    EXPECT_TRUE(core::EscOnKeyboardPort());
    show.Machine().DeliverScanCode(0x81);
    EXPECT_FALSE(core::EscOnKeyboardPort());
    EXPECT_EQ(KeyDown[1].load(), 0);
}

TEST(FrameCount, WrapsAt65536AndDifferencesStayRight) {
    core::FrameCount.store(65534);
    const std::uint16_t before = core::FrameCount.load();
    core::FrameTick();
    core::FrameTick();
    core::FrameTick();
    EXPECT_EQ(core::FrameCount.load(), 1);
    // The cast brings the int difference 1 - 65534 back to 16 bits: -65533 becomes 3.
    EXPECT_EQ(static_cast<std::uint16_t>(core::FrameCount.load() - before), 3);
    core::FrameCount.store(0);
}

TEST(FrameCount, AdvancesOncePerRetraceOfMusicTime) {
    OfflineShow show;
    show.Machine().AdvanceTo(10 * platform::SampleRate);
    // 70.086 retraces a second: 700 whole retraces in 10 seconds.
    EXPECT_EQ(show.Machine().Retraces(), 700);
    EXPECT_EQ(core::FrameCount.load(), 700);
}

}  // namespace
}  // namespace qelth::testing
