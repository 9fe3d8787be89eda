#include "gfx/filters.hpp"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qelth::gfx {
namespace {
constexpr int Width = 320;
constexpr int Height = 200;
constexpr int InnerRows = Height - 2;  // rows 1..198
constexpr int LastColumn = Width - 2;  // x runs 1..318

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
    for (int t = 1; t < Rows; ++t) {
        for (int r = t - 1; r >= 0; --r) step(r, t - r);
    }
    for (int t = Rows; t <= LastColumn; ++t) {
        for (int r = Rows - 1; r >= 0; --r) step(r, t - r);
    }
    for (int t = LastColumn + 1; t < LastColumn + Rows; ++t) {
        for (int r = Rows - 1; r >= t - LastColumn; --r) step(r, t - r);
    }
}

#if defined(__SSE2__)
// The same wavefront with eight rows in one vector, a 16-bit lane per row:
// at step t lane r holds pixel (t - r, first + r). Then the new upper
// neighbour of every lane is the lane before it one step earlier, and the
// left one its own lane one step earlier, so a step is a handful of vector
// operations on the previous step's result. The band's pixels are first
// turned into that skewed order (eight columns of eight rows at a time),
// and the results turned back.
constexpr int VectorRows = 8;
constexpr int Steps = LastColumn + VectorRows;   // t runs 1..325
constexpr int Blocks = (Steps + 1 + 1 + 7) / 8;  // S[0..Steps + 1], in eights

// Eight rows of eight bytes (row r from rows[r]) into eight vectors, one per
// column, lane r from row r, widened to 16 bits.
inline void TransposeIn(std::uint8_t* const rows[VectorRows], int column, __m128i out[8]) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[i] + column - i));
    }
    const __m128i p01 = _mm_unpacklo_epi8(r[0], r[1]);
    const __m128i p23 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i p45 = _mm_unpacklo_epi8(r[4], r[5]);
    const __m128i p67 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i q0 = _mm_unpacklo_epi16(p01, p23);  // columns 0..3, rows 0..3
    const __m128i q1 = _mm_unpackhi_epi16(p01, p23);  // columns 4..7, rows 0..3
    const __m128i q2 = _mm_unpacklo_epi16(p45, p67);  // columns 0..3, rows 4..7
    const __m128i q3 = _mm_unpackhi_epi16(p45, p67);
    const __m128i c01 = _mm_unpacklo_epi32(q0, q2);  // columns 0 and 1, rows 0..7
    const __m128i c23 = _mm_unpackhi_epi32(q0, q2);
    const __m128i c45 = _mm_unpacklo_epi32(q1, q3);
    const __m128i c67 = _mm_unpackhi_epi32(q1, q3);
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs[4] = {c01, c23, c45, c67};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = _mm_unpacklo_epi8(pairs[i], zero);
        out[2 * i + 1] = _mm_unpackhi_epi8(pairs[i], zero);
    }
}

// The inverse: eight column vectors of 16-bit lanes (values 0..255) back
// into eight rows of eight bytes, row r written at rows[r] + column - r.
inline void TransposeOut(const __m128i in[8], std::uint8_t* const rows[VectorRows], int column) {
    const __m128i c01 = _mm_packus_epi16(in[0], in[1]);  // column 0 rows 0..7, column 1 rows 0..7
    const __m128i c23 = _mm_packus_epi16(in[2], in[3]);
    const __m128i c45 = _mm_packus_epi16(in[4], in[5]);
    const __m128i c67 = _mm_packus_epi16(in[6], in[7]);
    const __m128i x02 = _mm_unpacklo_epi8(c01, c23);  // columns 0, 2 by row
    const __m128i x13 = _mm_unpackhi_epi8(c01, c23);  // columns 1, 3 by row
    const __m128i x46 = _mm_unpacklo_epi8(c45, c67);
    const __m128i x57 = _mm_unpackhi_epi8(c45, c67);
    const __m128i y0 = _mm_unpacklo_epi8(x02, x13);  // columns 0..3, rows 0..3
    const __m128i y1 = _mm_unpackhi_epi8(x02, x13);  // columns 0..3, rows 4..7
    const __m128i y2 = _mm_unpacklo_epi8(x46, x57);  // columns 4..7, rows 0..3
    const __m128i y3 = _mm_unpackhi_epi8(x46, x57);
    const __m128i rows01 = _mm_unpacklo_epi32(y0, y2);
    const __m128i rows23 = _mm_unpackhi_epi32(y0, y2);
    const __m128i rows45 = _mm_unpacklo_epi32(y1, y3);
    const __m128i rows67 = _mm_unpackhi_epi32(y1, y3);
    const __m128i pairs[4] = {rows01, rows23, rows45, rows67};
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2 * i] + column - 2 * i), pairs[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2 * i + 1] + column - 2 * i - 1),
                         _mm_unpackhi_epi64(pairs[i], pairs[i]));
    }
}

// Rows [first, first + 8). `edges` holds a vector per step whose lanes 1..6
// are 0: lane 0 receives the pixel above the band, lane 7 the one below.
void BlurVectorBand(std::uint8_t* frame, int first, __m128i* edges) {
    alignas(16) __m128i skewed[Blocks * 8];  // S[t]: the old pixels, skewed
    alignas(16) __m128i fresh[Blocks * 8];   // N[t]: the new ones
    std::uint8_t* rows[VectorRows];
    for (int r = 0; r < VectorRows; ++r) rows[r] = frame + (first + r) * Width;
    for (int b = 0; b < Blocks; ++b) TransposeIn(rows, 8 * b, skewed + 8 * b);

    // Lane 0's upper neighbours come from the row above the band (new), lane
    // 7's lower ones from the row below it (old); set into memory rather
    // than into registers, which would take the shuffle unit the steps need.
    // Where a lane's column is outside 1..318 the pixel keeps its value; the
    // columns past the row ends read here only feed such lanes.
    const std::uint8_t* above = frame + (first - 1) * Width;
    const std::uint8_t* below = frame + (first + VectorRows) * Width - (VectorRows - 1);
    auto* edgeLanes = reinterpret_cast<std::uint16_t*>(edges);
    for (int t = 1; t <= Steps; ++t) {
        edgeLanes[8 * t] = above[t];
        edgeLanes[8 * t + 7] = below[t];
    }
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i previous = skewed[0];
    fresh[0] = previous;
    auto step = [&](int t, bool edge) {
        const __m128i right = skewed[t + 1];
        // right + down (the lanes below, one step on) + the edge pixels.
        const __m128i outer =
            _mm_add_epi16(_mm_add_epi16(right, _mm_srli_si128(right, 2)), edges[t]);
        const __m128i up = _mm_slli_si128(previous, 2);
        // Sums stay below 1021, so the saturating add is a plain one; it
        // keeps the compiler from regrouping the additions into a longer
        // chain from one step to the next.
        const __m128i sum = _mm_adds_epu16(up, _mm_add_epi16(previous, outer));
        __m128i value = _mm_subs_epu16(_mm_srli_epi16(sum, 2), one);
        if (edge) {
            const __m128i x = _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(t)), lanes);
            const __m128i inside =
                _mm_and_si128(_mm_cmpgt_epi16(x, _mm_setzero_si128()),
                              _mm_cmplt_epi16(x, _mm_set1_epi16(LastColumn + 1)));
            value = _mm_or_si128(_mm_and_si128(inside, value), _mm_andnot_si128(inside, skewed[t]));
        }
        fresh[t] = value;
        previous = value;
    };
    for (int t = 1; t < VectorRows; ++t) step(t, true);
    for (int t = VectorRows; t <= LastColumn; ++t) step(t, false);
    for (int t = LastColumn + 1; t <= Steps; ++t) step(t, true);
    for (int t = Steps + 1; t < Blocks * 8; ++t) fresh[t] = skewed[t];

    // Back into row order. Blocks 1..38 cover columns 1..318 only and go
    // straight into the frame; the first and the last two reach past the
    // row ends and go through a scratch copy, of which columns 1..318 count.
    for (int b = 1; b <= (LastColumn - 7) / 8; ++b) TransposeOut(fresh + 8 * b, rows, 8 * b);
    for (int b : {0, Blocks - 2, Blocks - 1}) {
        alignas(16) std::uint8_t scratch[VectorRows][24];
        std::uint8_t* out[VectorRows];
        for (int r = 0; r < VectorRows; ++r) out[r] = scratch[r];
        // Row r's eight values land at scratch[r][8 - r ..]: column 8b - r + j.
        TransposeOut(fresh + 8 * b, out, VectorRows);
        for (int r = 0; r < VectorRows; ++r) {
            for (int j = 0; j < 8; ++j) {
                const int column = 8 * b - r + j;
                if (column >= 1 && column <= LastColumn) rows[r][column] = out[r][8 - r + j];
            }
        }
    }
}
#endif
}  // namespace

void BlurFade(std::uint8_t* frame) {
#if defined(__SSE2__)
    constexpr int Bands = InnerRows / VectorRows;
    alignas(16) __m128i edges[Blocks * 8] = {};
    for (int band = 0; band < Bands; ++band) BlurVectorBand(frame, 1 + band * VectorRows, edges);
    static_assert(InnerRows % VectorRows != 0);
    BlurRows<InnerRows % VectorRows>(frame, 1 + Bands * VectorRows);
#else
    BlurFadeScalar(frame);
#endif
}

void BlurFadeScalar(std::uint8_t* frame) {
    constexpr int Band = 4;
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
