#include "scenes/triangle_filler.hpp"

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

void FillTriangle(std::uint8_t* frame) {
    Corner c1{CornerX[0], CornerY[0]};
    Corner c2{CornerX[1], CornerY[1]};
    Corner c3{CornerX[2], CornerY[2]};
    Order(c2, c3);
    Order(c1, c3);
    Order(c1, c2);

    const double m13 = c3.y == c1.y ? 0.0 : Slope(c3.x - c1.x, c3.y - c1.y);

    if (c2.y != c1.y) {
        const double m12 = Slope(c2.x - c1.x, c2.y - c1.y);
        double a = Real(static_cast<core::Extended>(c1.x) + m13);
        double b = Real(static_cast<core::Extended>(c1.x) + m12);
        for (int t = 1; t <= c2.y - c1.y; ++t) {
            AddSpan(frame, Column(a), Column(b), static_cast<std::int16_t>(c1.y + t));
            a = Real(static_cast<core::Extended>(a) + m13);
            b = Real(static_cast<core::Extended>(b) + m12);
        }
    }

    if (c3.y != c2.y) {
        const double m23 = Slope(c3.x - c2.x, c3.y - c2.y);
        double a = Real(static_cast<core::Extended>(c1.x) +
                        static_cast<core::Extended>(c2.y - c1.y) * m13 + m13);
        double b = Real(static_cast<core::Extended>(c2.x) + m23);
        for (int t = 1; t <= c3.y - c2.y; ++t) {
            AddSpan(frame, Column(a), Column(b), static_cast<std::int16_t>(c2.y + t));
            a = Real(static_cast<core::Extended>(a) + m13);
            b = Real(static_cast<core::Extended>(b) + m23);
        }
    }
}

}  // namespace qelth::scenes
