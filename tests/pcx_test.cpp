// The PCX decoder: header test, runs and literals, transparency, the row walk,
// the palette after its marker, and safety against short or hostile data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "assets/pictures.hpp"
#include "gfx/pcx.hpp"
#include "platform/machine.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::testing {
namespace {

constexpr int Width = 320;
constexpr int FrameSize = 64000;
constexpr std::uint8_t Ground = 0x11;

using Bytes = std::vector<std::uint8_t>;

// A PCX file: the 128-byte header for a picture of `width` x `height`
// (Ymax may be given whole, to test that only its low byte counts), then the
// run-length data as given, then optionally a marker and a palette.
Bytes Pcx(int width, int ymax, std::initializer_list<std::uint8_t> data) {
    Bytes file(128 + data.size(), 0);
    file[0] = 0x0A;
    file[1] = 0x05;
    file[2] = 1;
    file[3] = 8;
    file[8] = static_cast<std::uint8_t>((width - 1) & 0xFF);
    file[9] = static_cast<std::uint8_t>((width - 1) >> 8);
    file[10] = static_cast<std::uint8_t>(ymax & 0xFF);
    file[11] = static_cast<std::uint8_t>(ymax >> 8);
    std::copy(data.begin(), data.end(), file.begin() + 128);
    return file;
}

// Appends the 0Ch marker and 256 entries; entry n is (n, 255 - n, 4 n) in
// 8-bit components unless `first` overrides entry 0.
void AppendPalette(Bytes& file, std::uint8_t r0 = 0, std::uint8_t g0 = 255, std::uint8_t b0 = 0) {
    file.push_back(0x0C);
    for (int n = 0; n < 256; ++n) {
        file.push_back(static_cast<std::uint8_t>(n));
        file.push_back(static_cast<std::uint8_t>(255 - n));
        file.push_back(static_cast<std::uint8_t>(4 * n));
    }
    file[file.size() - 768] = r0;
    file[file.size() - 767] = g0;
    file[file.size() - 766] = b0;
}

// A 320 x 200 frame with guard bytes on both sides, so that a write outside
// the frame shows up.
class GuardedFrame {
  public:
    static constexpr int Guard = 4096;
    GuardedFrame() : bytes_(Guard + FrameSize + Guard, Ground) {}
    std::uint8_t* Frame() { return bytes_.data() + Guard; }
    std::uint8_t At(int offset) const { return bytes_[Guard + offset]; }
    bool GuardsIntact() const {
        return std::all_of(bytes_.begin(), bytes_.begin() + Guard,
                           [](std::uint8_t b) { return b == Ground; }) &&
               std::all_of(bytes_.end() - Guard, bytes_.end(),
                           [](std::uint8_t b) { return b == Ground; });
    }
    // Offsets inside the frame that no longer hold the ground value.
    std::vector<std::pair<int, int>> Written() const {
        std::vector<std::pair<int, int>> written;
        for (int i = 0; i < FrameSize; ++i) {
            if (At(i) != Ground) written.emplace_back(i, At(i));
        }
        return written;
    }

  private:
    Bytes bytes_;
};

// The offline machine's DAC, preset to a recognisable colour per entry.
class DacFixture : public ::testing::Test {
  protected:
    DacFixture() : scope_(machine_) {
        for (int n = 0; n < 256; ++n) {
            machine_.SetDac(static_cast<std::uint8_t>(n),
                            {static_cast<std::uint8_t>(n % 64), 1, 2});
        }
        before_ = machine_.Dac();
    }
    bool DacUntouched() const { return machine_.Dac() == before_; }

    platform::OfflineMachine machine_;
    platform::MachineScope scope_;
    platform::DacTable before_{};
};

using Pixels = std::vector<std::pair<int, int>>;

struct DecodeCase {
    std::string name;
    Bytes file;
    int x;
    int y;
    Pixels expected;  // (offset, value) of every byte that changes
};

class PcxDecode : public DacFixture {};

TEST_F(PcxDecode, WritesExactlyWhatTheDataSays) {
    const DecodeCase cases[] = {
        {"literals at (10, 5)",
         Pcx(4, 0, {1, 2, 3, 4}),
         10,
         5,
         {{1610, 1}, {1611, 2}, {1612, 3}, {1613, 4}}},
        {"run then literal",
         Pcx(5, 0, {0xC4, 200, 9}),
         0,
         0,
         {{0, 200}, {1, 200}, {2, 200}, {3, 200}, {4, 9}}},
        {"run of 255 skips its count", Pcx(4, 0, {0xC2, 255, 7, 8}), 0, 0, {{2, 7}, {3, 8}}},
        {"single 255 skips one", Pcx(3, 0, {6, 0xC1, 255, 8}), 0, 0, {{0, 6}, {2, 8}}},
        {"count-0 run consumes its value", Pcx(2, 0, {0xC0, 9, 1, 2}), 0, 0, {{0, 1}, {1, 2}}},
        {"rows start below the left edge",
         Pcx(3, 1, {1, 2, 3, 4, 5, 6}),
         100,
         10,
         {{3300, 1}, {3301, 2}, {3302, 3}, {3620, 4}, {3621, 5}, {3622, 6}}},
        {"run past a row end is not carried over",
         Pcx(3, 1, {0xC4, 7, 8, 9, 10}),
         0,
         0,
         {{0, 7}, {1, 7}, {2, 7}, {3, 7}, {321, 8}, {322, 9}, {323, 10}}},
        {"only the low byte of Ymax counts", Pcx(2, 0x0100, {1, 2, 3, 4}), 0, 0, {{0, 1}, {1, 2}}},
        {"Xmax FFFFh wraps the width to 0: every byte ends a row",
         Pcx(65536, 1, {1, 0xC2, 5, 9}),
         0,
         0,
         {{0, 1}, {321, 5}, {322, 5}}},
        {"decoding ends after the last row", Pcx(2, 0, {1, 2, 3, 4}), 0, 0, {{0, 1}, {1, 2}}},
        {"a value 0 run clears", Pcx(2, 0, {0xC2, 0}), 0, 0, {{0, 0}, {1, 0}}},
        {"bottom-right corner, rest dropped",
         Pcx(4, 1, {1, 2, 3, 4, 5, 6, 7, 8}),
         318,
         199,
         {{63998, 1}, {63999, 2}}},
        {"left of the frame dropped", Pcx(4, 0, {1, 2, 3, 4}), -2, 0, {{0, 3}, {1, 4}}},
        {"run straddling the end clipped",
         Pcx(8, 0, {0xC8, 5}),
         316,
         199,
         {{63996, 5}, {63997, 5}, {63998, 5}, {63999, 5}}},
    };
    for (const DecodeCase& c : cases) {
        GuardedFrame frame;
        gfx::DecodePcx(c.x, c.y, c.file, frame.Frame(), 0);
        EXPECT_EQ(frame.Written(), c.expected) << c.name;
        EXPECT_TRUE(frame.GuardsIntact()) << c.name;
    }
    EXPECT_TRUE(DacUntouched());
}

TEST_F(PcxDecode, ForeignHeaderChangesNothing) {
    Bytes good = Pcx(2, 0, {1, 2});
    AppendPalette(good);
    const Bytes cases[] = {
        {},
        {0x0A},
        [&] {
            Bytes b = good;
            b[1] = 0x04;
            return b;
        }(),
        [&] {
            Bytes b = good;
            b[0] = 0x0B;
            return b;
        }(),
        [&] {
            Bytes b = good;
            b[0] = 0x05;
            b[1] = 0x0A;
            return b;
        }(),
        Bytes(good.begin(), good.begin() + 100),  // header cut short
    };
    for (const Bytes& file : cases) {
        GuardedFrame frame;
        gfx::DecodePcx(0, 0, file, frame.Frame(), 1);
        EXPECT_TRUE(frame.Written().empty()) << file.size() << " bytes";
        EXPECT_TRUE(frame.GuardsIntact());
    }
    EXPECT_TRUE(DacUntouched());
}

// Cut the data anywhere: nothing is read past the end of the span (the bytes
// behind it would paint 0x42s), nothing is written outside the frame, and
// without a complete palette the DAC keeps its colours.
TEST_F(PcxDecode, TruncatedDataIsSafe) {
    Bytes whole = Pcx(320, 199, {});
    for (int row = 0; row < 200; ++row) {
        for (int i = 0; i < 5; ++i) {
            whole.push_back(0xFF);  // 63-pixel runs of value 7
            whole.push_back(7);
        }
        whole.push_back(0xC5);
        whole.push_back(9);
    }
    AppendPalette(whole);
    for (std::size_t cut = 128; cut <= whole.size(); cut += 97) {
        Bytes buffer(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::size_t behind = buffer.size();
        buffer.insert(buffer.end(), 64, 0x42);
        GuardedFrame frame;
        gfx::DecodePcx(0, 0, std::span(buffer).first(behind), frame.Frame(), 1);
        EXPECT_TRUE(frame.GuardsIntact()) << cut;
        for (const auto& [offset, value] : frame.Written()) {
            ASSERT_TRUE(value == 7 || value == 9) << "cut " << cut << " offset " << offset;
        }
        if (cut < whole.size()) {
            EXPECT_TRUE(DacUntouched()) << cut;
        }
    }
    // A run byte as the very last byte has no value to go with it.
    Bytes lone = Pcx(320, 0, {1, 0xC5});
    lone.push_back(0x42);
    GuardedFrame frame;
    gfx::DecodePcx(0, 0, std::span(lone).first(lone.size() - 1), frame.Frame(), 1);
    EXPECT_EQ(frame.Written(), (Pixels{{0, 1}}));
    EXPECT_TRUE(DacUntouched());
}

TEST_F(PcxDecode, PaletteLoadsEntriesUpTo254) {
    Bytes file = Pcx(2, 0, {0x0C, 0x0C});  // pixels that look like the marker
    file.push_back(0x33);                  // a stray byte before the marker
    AppendPalette(file, 255, 3, 128);
    GuardedFrame frame;
    gfx::DecodePcx(0, 0, file, frame.Frame(), 1);
    EXPECT_EQ(frame.Written(), (Pixels{{0, 0x0C}, {1, 0x0C}}));

    const platform::DacTable& dac = machine_.Dac();
    EXPECT_EQ(dac[0], (platform::DacColor{63, 0, 32}));
    for (int n = 1; n < 255; ++n) {
        const platform::DacColor expected{static_cast<std::uint8_t>(n >> 2),
                                          static_cast<std::uint8_t>((255 - n) >> 2),
                                          static_cast<std::uint8_t>(((4 * n) & 0xFF) >> 2)};
        ASSERT_EQ(dac[n], expected) << "entry " << n;
    }
    EXPECT_EQ(dac[255], before_[255]);
}

TEST_F(PcxDecode, PaletteOnlyWhenAskedAndWhole) {
    Bytes good = Pcx(2, 0, {1, 2});
    AppendPalette(good);
    const struct Case {
        std::string name;
        Bytes file;
        std::uint8_t loadPalette;
    } cases[] = {
        {"loadPalette 0", good, 0},
        {"loadPalette 2", good, 2},
        {"no marker", Pcx(2, 0, {1, 2, 3, 4, 5}), 1},
        {"palette cut short", Bytes(good.begin(), good.end() - 4), 1},
    };
    for (const Case& c : cases) {
        GuardedFrame frame;
        gfx::DecodePcx(0, 0, c.file, frame.Frame(), c.loadPalette);
        EXPECT_EQ(frame.Written(), (Pixels{{0, 1}, {1, 2}})) << c.name;
        EXPECT_TRUE(DacUntouched()) << c.name;
    }
}

// The light-ray scene's picture has no transparent index, so it replaces the
// whole frame; the logo leaves entry 255 of the DAC alone.
TEST_F(PcxDecode, LinkedPictures) {
    GuardedFrame letters;
    gfx::DecodePcx(0, 0, assets::LetterPicture, letters.Frame(), 0);
    for (std::uint8_t ground : {std::uint8_t{0x11}, std::uint8_t{0xFF}}) {
        Bytes frame(FrameSize, ground);
        gfx::DecodePcx(0, 0, assets::LetterPicture, frame.data(), 0);
        for (int i = 0; i < FrameSize; ++i) {
            ASSERT_EQ(frame[i], letters.At(i)) << "offset " << i << " kept the old byte";
        }
    }
    EXPECT_TRUE(letters.GuardsIntact());
    EXPECT_TRUE(DacUntouched());

    GuardedFrame logo;
    gfx::DecodePcx(0, 0, assets::LogoPicture, logo.Frame(), 1);
    EXPECT_FALSE(DacUntouched());
    EXPECT_EQ(machine_.Dac()[255], before_[255]);
    EXPECT_TRUE(logo.GuardsIntact());
}

}  // namespace
}  // namespace qelth::testing
