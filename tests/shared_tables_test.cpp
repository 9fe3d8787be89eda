#include <gtest/gtest.h>

#include <cmath>

#include "core/real48.hpp"
#include "core/shared_tables.hpp"

namespace qelth::testing {
namespace {

using namespace core;

struct TrigCase {
    int index;
    double cosine;
    double sine;
};

class SharedTablesTest : public ::testing::Test {
  protected:
    SharedTables tables;
};

TEST_F(SharedTablesTest, TrigonometryStepsByPiOver127) {
    // Entry 127 is a half turn and 254 a full one; 255 repeats entry 1; no
    // entry lies on a quarter turn.
    const TrigCase cases[] = {
        {0, 1.0, 0.0},
        {127, -1.0, 0.0},
        {254, 1.0, 0.0},
        {1, 0.999694, 0.024734},
        {255, 0.999694, 0.024734},
        {63, 0.012368, 0.999924},
        {64, -0.012368, 0.999924},
    };
    for (const TrigCase& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_NEAR(CosTab[c.index], c.cosine, 5e-7);
        EXPECT_NEAR(SinTab[c.index], c.sine, 5e-7);
    }
    EXPECT_EQ(CosTab[0], 1.0);
    EXPECT_EQ(CosTab[127], -1.0);
    EXPECT_EQ(CosTab[254], 1.0);
}

TEST_F(SharedTablesTest, TrigonometryIsRoundedTo48Bits) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(CosTab[i], RoundToReal48(CosTab[i])) << i;
        EXPECT_EQ(SinTab[i], RoundToReal48(SinTab[i])) << i;
        // 40 significant bits: well within 2^-40 of the true value.
        const long double angle = i * 3.14159265358979323846264338327950288L / 127.0L;
        EXPECT_NEAR(CosTab[i], static_cast<double>(std::cos(angle)), 1e-12) << i;
    }
    // Entry 1 and entry 255 are the same angle modulo a full turn, so they
    // differ at most by the rounding of the larger argument.
    EXPECT_NEAR(SinTab[1], SinTab[255], 1e-12);
}

TEST_F(SharedTablesTest, AbsoluteValuesAndRowOffsets) {
    EXPECT_EQ(AbsTab[-320], 320);
    EXPECT_EQ(AbsTab[320], 320);
    EXPECT_EQ(AbsTab[0], 0);
    EXPECT_EQ(AbsTab[-1], 1);
    EXPECT_EQ(AbsTab[-360], 0);  // the 40 entries at each end are not filled
    EXPECT_EQ(AbsTab[360], 0);
    EXPECT_EQ(RowOfs[0], 0);
    EXPECT_EQ(RowOfs[1], 320);
    EXPECT_EQ(RowOfs[199], 63680);
}

TEST_F(SharedTablesTest, PalettesAndScreensStartCleared) {
    for (std::uint8_t* palette : {PalR, PalG, PalB}) {
        for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i], 0);
    }
    for (std::size_t i = 0; i <= FrameBytes; ++i) {  // including the guard byte
        ASSERT_EQ(WorkScreen[i], 0) << i;
        ASSERT_EQ(AuxScreen[i], 0) << i;
    }
}

TEST(SharedTablesLifetime, PointersAreValidOnlyWhileTheTablesLive) {
    {
        SharedTables tables;
        ASSERT_NE(WorkScreen, nullptr);
        ClearScreen(WorkScreen, 7);
        EXPECT_EQ(WorkScreen[0], 7);
        EXPECT_EQ(WorkScreen[FrameBytes - 1], 7);
        EXPECT_EQ(WorkScreen[FrameBytes], 0);  // the guard byte stays 0
    }
    EXPECT_EQ(WorkScreen, nullptr);
    EXPECT_EQ(CosTab, nullptr);
    EXPECT_EQ(PalR, nullptr);
}

}  // namespace
}  // namespace qelth::testing
