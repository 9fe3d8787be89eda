#include "scenes/triangle_filler.hpp"

#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "core/extended.hpp"
#include "core/real48.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"

namespace qelth::scenes {

std::array<std::int16_t, 3> CornerX{};
std::array<std::int16_t, 3> CornerY{};

namespace {

struct Corner {
    std::int16_t x;
    std::int16_t y;
};

// Exchanges two corners when the first lies strictly lower on the screen.
void Order(Corner& first, Corner& second) {
    if (first.y > second.y) std::swap(first, second);
}

// Edge slopes and positions are real variables: each stored value is
// rounded to the 48-bit format, as the edges were walked originally.
double Real(core::Extended value) {
    return core::RoundToReal48(value);
}

std::int16_t Column(double position) {
    return static_cast<std::int16_t>(core::Round(position));
}

double Slope(int dx, int dy) {
    return Real(static_cast<core::Extended>(dx) / dy);
}

}  // namespace

void AddSpan(std::uint8_t* frame, std::int16_t x1, std::int16_t x2, std::int16_t y) {
    const int left = x1 < x2 ? x1 : x2;
    const int right = x1 < x2 ? x2 : x1;
    std::uint8_t* row = frame + core::RowOfs[y];
    for (int x = left + 1; x <= right; ++x) {
        const std::uint8_t p = row[x];
        row[x] = p < 235 ? static_cast<std::uint8_t>(p + 20) : std::uint8_t{255};
    }
}

namespace {

// The rows of one part of the triangle: rows first + 1 .. first + rows, with
// the edges at a and b on the first and moving by ma and mb a row. Each new
// position is a real variable: the sum rounded to the 48-bit format.
struct EdgeWalk {
    double a;
    double b;
    double ma;
    double mb;
    int first;
    int rows;
};

void WalkPlain(std::uint8_t* frame, EdgeWalk walk) {
    for (int t = 1; t <= walk.rows; ++t) {
        AddSpan(frame, Column(walk.a), Column(walk.b), static_cast<std::int16_t>(walk.first + t));
        walk.a = Real(static_cast<core::Extended>(walk.a) + walk.ma);
        walk.b = Real(static_cast<core::Extended>(walk.b) + walk.mb);
    }
}

// The same walk in whole numbers of 2^-48. A slope between on-screen corners
// is 0 or at least 1/199 in size, so its 40 significant bits are whole
// numbers of 2^-48, and so are the positions (rounding to 40 bits only drops
// low bits). While every position and sum stays below 2^13, a sum needs at
// most 61 bits: the extended add is exact, and rounding its significand to
// 40 bits is rounding the whole number to 40 significant bits.
constexpr int FixedBits = 48;
constexpr double FixedScale = 281474976710656.0;  // 2^48
constexpr double FixedLimit = 8192.0;             // 2^13

bool ToFixed(double value, std::int64_t& fixed) {
    if (!(std::fabs(value) < FixedLimit)) return false;
    const double scaled = value * FixedScale;  // exact: a power of two
    if (scaled != std::trunc(scaled)) return false;
    fixed = static_cast<std::int64_t>(scaled);
    return true;
}

// To 40 significant bits, ties to even, as RoundToReal48.
std::int64_t FixedToReal48(std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const int width = 64 - std::countl_zero(magnitude);
    if (width <= 40) return value;
    const int shift = width - 40;
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    std::uint64_t kept = magnitude >> shift;
    const std::uint64_t rest = magnitude & ((std::uint64_t{1} << shift) - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    const auto rounded = static_cast<std::int64_t>(kept << shift);
    return value < 0 ? -rounded : rounded;
}

// The nearest whole number, ties to even, as Round.
std::int16_t FixedColumn(std::int64_t value) {
    constexpr std::int64_t Half = std::int64_t{1} << (FixedBits - 1);
    std::int64_t whole = value >> FixedBits;  // towards minus infinity
    const std::int64_t rest = value & ((std::int64_t{1} << FixedBits) - 1);
    if (rest > Half || (rest == Half && (whole & 1) != 0)) ++whole;
    return static_cast<std::int16_t>(whole);
}

// An edge's start and step in whole numbers of 2^-48, when walking it so
// for `rows` rows gives the very same positions as the reals.
struct FixedEdge {
    std::int64_t start;
    std::int64_t step;
};

std::optional<FixedEdge> ToFixedEdge(double start, double step, int rows) {
    FixedEdge edge{};
    // Each rounding moves a position by less than 1 (half a unit in the 40th
    // bit of a number below 2^13), so this bounds every position and sum.
    if (!ToFixed(start, edge.start) || !ToFixed(step, edge.step) ||
        !(std::fabs(start) + rows * (std::fabs(step) + 1.0) < FixedLimit)) {
        return std::nullopt;
    }
    return edge;
}

bool WalkFixed(std::uint8_t* frame, const EdgeWalk& walk) {
    const std::optional<FixedEdge> edgeA = ToFixedEdge(walk.a, walk.ma, walk.rows);
    const std::optional<FixedEdge> edgeB = ToFixedEdge(walk.b, walk.mb, walk.rows);
    if (!edgeA || !edgeB) return false;
    std::int64_t a = edgeA->start;
    std::int64_t b = edgeB->start;
    for (int t = 1; t <= walk.rows; ++t) {
        AddSpan(frame, FixedColumn(a), FixedColumn(b), static_cast<std::int16_t>(walk.first + t));
        a = FixedToReal48(a + edgeA->step);
        b = FixedToReal48(b + edgeB->step);
    }
    return true;
}

void Walk(std::uint8_t* frame, const EdgeWalk& walk, bool plain) {
    if (plain || !WalkFixed(frame, walk)) WalkPlain(frame, walk);
}

void Fill(std::uint8_t* frame, bool plain) {
    Corner c1{CornerX[0], CornerY[0]};
    Corner c2{CornerX[1], CornerY[1]};
    Corner c3{CornerX[2], CornerY[2]};
    Order(c2, c3);
    Order(c1, c3);
    Order(c1, c2);

    const double m13 = c3.y == c1.y ? 0.0 : Slope(c3.x - c1.x, c3.y - c1.y);

    if (c2.y != c1.y) {
        const double m12 = Slope(c2.x - c1.x, c2.y - c1.y);
        const double a = Real(static_cast<core::Extended>(c1.x) + m13);
        const double b = Real(static_cast<core::Extended>(c1.x) + m12);
        Walk(frame, {a, b, m13, m12, c1.y, c2.y - c1.y}, plain);
    }

    if (c3.y != c2.y) {
        const double m23 = Slope(c3.x - c2.x, c3.y - c2.y);
        const double a = Real(static_cast<core::Extended>(c1.x) +
                              static_cast<core::Extended>(c2.y - c1.y) * m13 + m13);
        const double b = Real(static_cast<core::Extended>(c2.x) + m23);
        Walk(frame, {a, b, m13, m23, c2.y, c3.y - c2.y}, plain);
    }
}

}  // namespace

bool FixedWalkIsExact(double start, double step, int rows) {
    return ToFixedEdge(start, step, rows).has_value();
}

void FillTriangle(std::uint8_t* frame) {
    Fill(frame, false);
}

void FillTrianglePlain(std::uint8_t* frame) {
    Fill(frame, true);
}

}  // namespace qelth::scenes
