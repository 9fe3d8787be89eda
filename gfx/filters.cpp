#include "gfx/filters.hpp"

namespace qelth::gfx {
namespace {
constexpr int Width = 320;
constexpr int Height = 200;

// One BlurFade pixel from its four neighbours: the new upper and left ones
// and the old right and lower ones.
inline unsigned BlurPixel(unsigned up, unsigned left, unsigned right, unsigned down) {
    const unsigned s = (up + down + right + left) >> 2;
    return s - (s != 0);
}

// Rows [first, first + Rows) in one sweep. Each pixel needs the new value of
// its left neighbour, a chain that would leave the processor waiting, so the
// rows go together, each one pixel behind the row above it: (x, y + 1) is
// computed right after (x + 1, y), when its upper neighbour is already new.
// Within a step the lower rows go first, so the new value a row needs from
// the row above is still in that row's register. Every pixel sees exactly
// the values of the plain row-by-row order.
template <int Rows>
void BlurRows(std::uint8_t* frame, int first) {
    std::uint8_t* row[Rows];
    unsigned last[Rows];  // the value row r wrote last: its left neighbour
    for (int r = 0; r < Rows; ++r) {
        row[r] = frame + (first + r) * Width;
        last[r] = row[r][0];
    }
    auto step = [&](int r, int x) {
        std::uint8_t* p = row[r] + x;
        // Row r - 1 computed this pixel's upper neighbour one step ago.
        const unsigned up = r == 0 ? p[-Width] : last[r - 1];
        const unsigned v = BlurPixel(up, last[r], p[1], p[Width]);
        *p = static_cast<std::uint8_t>(v);
        last[r] = v;
    };
    constexpr int Last = Width - 2;  // x runs 1..318
    for (int t = 1; t < Rows; ++t) {
        for (int r = t - 1; r >= 0; --r) step(r, t - r);
    }
    for (int t = Rows; t <= Last; ++t) {
        for (int r = Rows - 1; r >= 0; --r) step(r, t - r);
    }
    for (int t = Last + 1; t < Last + Rows; ++t) {
        for (int r = Rows - 1; r >= t - Last; --r) step(r, t - r);
    }
}
}  // namespace

void BlurFade(std::uint8_t* frame) {
    constexpr int Band = 4;
    constexpr int InnerRows = Height - 2;  // rows 1..198
    constexpr int Bands = InnerRows / Band;
    for (int band = 0; band < Bands; ++band) BlurRows<Band>(frame, 1 + band * Band);
    if constexpr (InnerRows % Band != 0) BlurRows<InnerRows % Band>(frame, 1 + Bands * Band);
}

void SmearUp(std::uint8_t* frame) {
    constexpr int Count = Width * (Height - 1);
    for (int o = 0; o < Count; ++o) {
        frame[o] = static_cast<std::uint8_t>(
            (frame[o] + frame[o + Width - 1] + frame[o + Width] + frame[o + Width + 1]) >> 2);
    }
}

}  // namespace qelth::gfx
