#include "scenes/triangle_filler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/real48.hpp"
#include "core/shared_tables.hpp"

namespace qelth::testing {
namespace {

using scenes::AddSpan;
using scenes::CornerX;
using scenes::CornerY;
using scenes::FillTriangle;

struct Span {
    int y;
    int first;  // first and last covered column
    int last;
    friend bool operator==(const Span&, const Span&) = default;
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << "row " << s.y << ": " << s.first << ".." << s.last;
}

struct Corners {
    std::array<std::int16_t, 3> x;
    std::array<std::int16_t, 3> y;
};

class TriangleFiller : public ::testing::Test {
  protected:
    core::SharedTables tables;

    void Fill(const Corners& c) {
        CornerX = c.x;
        CornerY = c.y;
        FillTriangle(core::WorkScreen);
    }

    // The covered pixels, row by row; every covered pixel must hold `value`
    // and each row's pixels must form one run.
    std::vector<Span> Spans(std::uint8_t value = 20) const {
        std::vector<Span> spans;
        for (int y = 0; y < 200; ++y) {
            const std::uint8_t* row = core::WorkScreen + y * 320;
            int first = -1, last = -1;
            for (int x = 0; x < 320; ++x) {
                if (row[x] == 0) continue;
                EXPECT_EQ(row[x], value) << "at (" << x << ", " << y << ")";
                if (first < 0) first = x;
                EXPECT_TRUE(last < 0 || last == x - 1) << "gap in row " << y;
                last = x;
            }
            if (first >= 0) spans.push_back({y, first, last});
        }
        return spans;
    }
};

TEST_F(TriangleFiller, CoversRowsBelowTheTopAndLeavesOutEachLeftEnd) {
    struct Case {
        const char* name;
        Corners corners;
        std::vector<Span> spans;
    };
    const Case cases[] = {
        // Only the lower part runs: the long edge is vertical at x = 10 and
        // the short one comes in by one column per row.
        {"flat top",
         {{10, 20, 10}, {10, 10, 20}},
         {{11, 11, 19},
          {12, 11, 18},
          {13, 11, 17},
          {14, 11, 16},
          {15, 11, 15},
          {16, 11, 14},
          {17, 11, 13},
          {18, 11, 12},
          {19, 11, 11}}},
        // Only the upper part runs; the bottom row 10 is drawn, the apex row
        // 5 is not.
        {"flat bottom",
         {{15, 10, 20}, {5, 10, 10}},
         {{6, 15, 16}, {7, 14, 17}, {8, 13, 18}, {9, 12, 19}, {10, 11, 20}}},
        {"all three rows equal", {{5, 100, 200}, {50, 50, 50}}, {}},
        {"a point", {{7, 7, 7}, {9, 9, 9}}, {}},
        // A vertical sliver: both edges round to the same column every row.
        {"degenerate vertical", {{40, 40, 40}, {10, 20, 30}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::ClearScreen(core::WorkScreen);
        Fill(c.corners);
        EXPECT_EQ(Spans(), c.spans);
    }
}

TEST_F(TriangleFiller, CornerOrderDoesNotMatterAndCornersAreKept) {
    // Sorted: (10, 10), (30, 20), (10, 30). Upper part widens by two columns
    // per row, lower part narrows by two; row 30 rounds to one column.
    std::vector<Span> expected;
    for (int t = 1; t <= 10; ++t) expected.push_back({10 + t, 11, 10 + 2 * t});
    for (int t = 1; t <= 9; ++t) expected.push_back({20 + t, 11, 30 - 2 * t});

    std::array<int, 3> order{0, 1, 2};
    const std::array<std::int16_t, 3> xs{10, 30, 10};
    const std::array<std::int16_t, 3> ys{10, 20, 30};
    do {
        core::ClearScreen(core::WorkScreen);
        const Corners c{{xs[order[0]], xs[order[1]], xs[order[2]]},
                        {ys[order[0]], ys[order[1]], ys[order[2]]}};
        Fill(c);
        SCOPED_TRACE(::testing::Message() << "order " << order[0] << order[1] << order[2]);
        EXPECT_EQ(Spans(), expected);
        EXPECT_EQ(CornerX, c.x);
        EXPECT_EQ(CornerY, c.y);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(TriangleFiller, EdgePositionsRoundHalvesToEven) {
    // Long edge (x0, 10) -> (x0 + 1, 12) has slope 0.5, so on row 11 it sits
    // at x0 + 0.5 while the other edge is at 20.
    struct Case {
        std::int16_t x0;
        int firstColumn;  // left end rounded, plus one
    };
    const Case cases[] = {{10, 11}, {11, 13}};  // 10.5 -> 10, 11.5 -> 12
    for (const Case& c : cases) {
        core::ClearScreen(core::WorkScreen);
        Fill({{c.x0, 20, static_cast<std::int16_t>(c.x0 + 1)}, {10, 11, 12}});
        const std::vector<Span> spans = Spans();
        ASSERT_FALSE(spans.empty());
        EXPECT_EQ(spans.front(), (Span{11, c.firstColumn, 20})) << "x0 " << c.x0;
    }
}

TEST_F(TriangleFiller, SpanAddsTwentyAndSaturatesFrom235) {
    struct Case {
        std::uint8_t before;
        std::uint8_t after;
    };
    const Case cases[] = {{0, 20}, {214, 234}, {234, 254}, {235, 255}, {240, 255}, {255, 255}};
    for (const Case& c : cases) {
        core::ClearScreen(core::WorkScreen, c.before);
        AddSpan(core::WorkScreen, 100, 102, 50);
        const std::uint8_t* row = core::WorkScreen + 50 * 320;
        EXPECT_EQ(row[100], c.before) << "left end stays";
        EXPECT_EQ(row[101], c.after) << "from " << int{c.before};
        EXPECT_EQ(row[102], c.after) << "from " << int{c.before};
        EXPECT_EQ(row[103], c.before);
    }
}

TEST_F(TriangleFiller, SpanOrdersItsEndsAndDrawsNothingWhenTheyMeet) {
    AddSpan(core::WorkScreen, 9, 5, 3);
    AddSpan(core::WorkScreen, 30, 30, 4);
    EXPECT_EQ(Spans(), (std::vector<Span>{{3, 6, 9}}));
}

TEST_F(TriangleFiller, OverlappingTrianglesAddUp) {
    const Corners c{{50, 90, 60}, {40, 60, 90}};
    Fill(c);
    const std::vector<Span> once = Spans(20);
    ASSERT_FALSE(once.empty());
    Fill(c);
    EXPECT_EQ(Spans(40), once);
}

// FillTriangle walks the edges in whole numbers of 2^-48; the reals' walk
// (FillTrianglePlain) is the reference. Every slope between on-screen
// corners, from both screen edges, must qualify for the whole-number walk...
TEST(TriangleEdgeWalk, EveryOnScreenEdgeCanBeWalkedInWholeNumbers) {
    for (int dy = 1; dy <= 199; ++dy) {
        for (int dx = -319; dx <= 319; ++dx) {
            const double step = core::RoundToReal48(static_cast<long double>(dx) / dy);
            for (const int x : {0, 319}) {
                if (x + dx < 0 || x + dx > 319) continue;
                const double start = core::RoundToReal48(x + static_cast<long double>(step));
                ASSERT_TRUE(scenes::FixedWalkIsExact(start, step, dy))
                    << "dx " << dx << " dy " << dy << " from x " << x;
            }
        }
    }
    // ...and what is not a whole number of 2^-48, or would run too far, not.
    const struct {
        double start, step;
        int rows;
    } refused[] = {
        {10.0, 0x1p-49, 5}, {0x1p-49, 0.5, 5}, {8191.0, 1.0, 5},
        {10.0, 100.0, 100}, {-9000.0, 0, 1},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(scenes::FixedWalkIsExact(r.start, r.step, r.rows)) << r.start << " " << r.step;
    }
}

// ...and fill exactly its pixels: the cases where rounding is closest (half
// columns, ties in the 40th bit), long thin and wide flat triangles, corners
// on the screen's edges, and many at random over a varied background.
TEST_F(TriangleFiller, TheWholeNumberWalkFillsThePlainWalksPixels) {
    std::vector<Corners> cases = {
        {{10, 20, 11}, {10, 11, 12}},     {{11, 20, 12}, {10, 11, 12}},
        {{0, 319, 0}, {0, 0, 199}},       {{0, 319, 319}, {0, 199, 0}},
        {{0, 1, 319}, {0, 199, 198}},     {{2, 318, 160}, {2, 3, 198}},
        {{5, 6, 300}, {0, 199, 100}},     {{100, 101, 102}, {0, 100, 199}},
        {{319, 0, 160}, {100, 101, 199}}, {{7, 7, 7}, {1, 2, 3}},
    };
    std::uint32_t seed = 12345;
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int16_t>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < 4000; ++i) {
        cases.push_back({{next(320), next(320), next(320)}, {next(200), next(200), next(200)}});
    }
    std::vector<std::uint8_t> background(64000);
    for (std::size_t i = 0; i < background.size(); ++i) {
        background[i] = static_cast<std::uint8_t>(i * 7 % 251);
    }
    for (const Corners& c : cases) {
        std::copy(background.begin(), background.end(), core::WorkScreen);
        CornerX = c.x;
        CornerY = c.y;
        scenes::FillTrianglePlain(core::WorkScreen);
        const std::vector<std::uint8_t> plain(core::WorkScreen, core::WorkScreen + 64000);
        std::copy(background.begin(), background.end(), core::WorkScreen);
        FillTriangle(core::WorkScreen);
        ASSERT_TRUE(std::equal(plain.begin(), plain.end(), core::WorkScreen))
            << "corners (" << c.x[0] << ", " << c.y[0] << ") (" << c.x[1] << ", " << c.y[1] << ") ("
            << c.x[2] << ", " << c.y[2] << ")";
    }
}

}  // namespace
}  // namespace qelth::testing
