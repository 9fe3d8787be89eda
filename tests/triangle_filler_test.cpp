#include "scenes/triangle_filler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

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

}  // namespace
}  // namespace qelth::testing
