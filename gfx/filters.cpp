#include "gfx/filters.hpp"

#include <algorithm>
#include <utility>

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
// The same result with eight pixels a step in one vector, a 16-bit lane per
// pixel. The frame is cut into eight segments of forty columns, one per
// lane, and each lane runs one row behind the lane to its left: in block i
// lane k works on row i + 1 - k, and step j of the block on column 40k + j.
// Then a pixel's new upper neighbour is the same lane one block earlier, its
// new left neighbour the same lane one step earlier (at a segment's first
// column: the lane before, which finished that row one step earlier), its old
// right neighbour the same lane one step on (at a segment's last column: the
// lane after, which starts that row in the next block) and its old lower
// neighbour the same lane in the next block. Only the left neighbour links a
// step to the one before, so a step waits for three operations of the one
// before. Every pixel of the frame belongs to exactly one lane of one block:
// it is read when the block after the one it belongs to is read ahead, and
// written when its own block is done, so every pixel sees exactly the values
// of the plain row-by-row order.
constexpr int Lanes = 8;
constexpr int SegmentWidth = Width / Lanes;    // 40 columns a lane
constexpr int Blocks = InnerRows + Lanes - 1;  // lane 7 reaches row 198 in block 204
static_assert(Width % (Lanes * 8) == 0);

// The rows the lanes of block `block` work on, each at its segment's first
// column. Lanes on rows outside the frame (before the first and after the
// last block where every lane has a row) use `spare`, whose values only ever
// reach lanes that keep them.
inline void BlockRows(std::uint8_t* frame, std::uint8_t* spare, int block,
                      std::uint8_t* rows[Lanes]) {
    for (int k = 0; k < Lanes; ++k) {
        const int y = block + 1 - k;
        rows[k] = (y >= 0 && y < Height ? frame + y * Width : spare) + k * SegmentWidth;
    }
}

// Columns [column, column + 8) of the eight lanes' rows into eight vectors,
// one per column, lane k from rows[k], widened to 16 bits. Each lane's two
// neighbouring bytes move as one 16-bit word (three shuffles fewer per column
// than moving bytes) and are split apart with a mask and a multiply, which
// leave the shuffle units to the transposes.
inline void LoadColumns(std::uint8_t* const rows[Lanes], int column, __m128i out[8]) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k) {
        r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + column));
    }
    const __m128i p01 = _mm_unpacklo_epi16(r[0], r[1]);  // pair 0 of lanes 0, 1, pair 1 ...
    const __m128i p23 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i p45 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i p67 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i q0 = _mm_unpacklo_epi32(p01, p23);  // pairs 0 and 1, lanes 0..3
    const __m128i q1 = _mm_unpackhi_epi32(p01, p23);  // pairs 2 and 3, lanes 0..3
    const __m128i q2 = _mm_unpacklo_epi32(p45, p67);  // pairs 0 and 1, lanes 4..7
    const __m128i q3 = _mm_unpackhi_epi32(p45, p67);
    // Pair i of every lane: column 2i in the low byte, 2i + 1 in the high.
    const __m128i pairs[4] = {_mm_unpacklo_epi64(q0, q2), _mm_unpackhi_epi64(q0, q2),
                              _mm_unpacklo_epi64(q1, q3), _mm_unpackhi_epi64(q1, q3)};
    const __m128i lowByte = _mm_set1_epi16(0xff);
    const __m128i highByteDown = _mm_set1_epi16(256);  // (w * 256) >> 16 is w >> 8
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = _mm_and_si128(pairs[i], lowByte);
        out[2 * i + 1] = _mm_mulhi_epu16(pairs[i], highByteDown);
    }
}

// The inverse: eight column vectors of 16-bit lanes (values 0..255) back
// into eight bytes of each lane's row, at rows[k] + column.
inline void StoreColumns(const __m128i in[8], std::uint8_t* const rows[Lanes], int column) {
    __m128i pair[4];
    for (int i = 0; i < 4; ++i) {
        pair[i] = _mm_or_si128(in[2 * i], _mm_mullo_epi16(in[2 * i + 1], _mm_set1_epi16(256)));
    }
    const __m128i a0 = _mm_unpacklo_epi16(pair[0], pair[1]);  // pairs 0, 1 of lanes 0..3
    const __m128i a1 = _mm_unpackhi_epi16(pair[0], pair[1]);  // pairs 0, 1 of lanes 4..7
    const __m128i a2 = _mm_unpacklo_epi16(pair[2], pair[3]);
    const __m128i a3 = _mm_unpackhi_epi16(pair[2], pair[3]);
    // Lanes 2i and 2i + 1, eight bytes each.
    const __m128i lanes[4] = {_mm_unpacklo_epi32(a0, a2), _mm_unpackhi_epi32(a0, a2),
                              _mm_unpacklo_epi32(a1, a3), _mm_unpackhi_epi32(a1, a3)};
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2 * i] + column), lanes[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2 * i + 1] + column),
                         _mm_unpackhi_epi64(lanes[i], lanes[i]));
    }
}

inline void LoadBlock(std::uint8_t* const rows[Lanes], __m128i block[SegmentWidth]) {
    for (int c = 0; c < SegmentWidth; c += 8) LoadColumns(rows, c, block + c);
}

inline void StoreBlock(const __m128i block[SegmentWidth], std::uint8_t* const rows[Lanes]) {
    for (int c = 0; c < SegmentWidth; c += 8) StoreColumns(block + c, rows, c);
}

// One block: `up` is the block before (new), `old` this one as read, `next`
// the block after (old). `previous` carries the last step's values from one
// block to the next. Where `EdgeRows`, only the lanes set in `written` are on
// rows 1..198; the others keep their values. Lane 0's first column is column
// 0 and lane 7's last one column 319: both keep their values too.
template <bool EdgeRows>
void BlurBlock(const __m128i* up, const __m128i* old, const __m128i* next, __m128i* fresh,
               __m128i& previous, __m128i written) {
    const __m128i one = _mm_set1_epi16(1);
    auto blend = [](__m128i mask, __m128i value, __m128i kept) {
        return _mm_or_si128(_mm_and_si128(mask, value), _mm_andnot_si128(mask, kept));
    };
    // Sums stay below 1021, so the saturating add is a plain one; it keeps
    // the compiler from regrouping the additions into a longer chain from
    // one step to the next.
    auto pixel = [&](__m128i left, __m128i outer) {
        const __m128i sum = _mm_adds_epu16(left, outer);
        return _mm_subs_epu16(_mm_srli_epi16(sum, 2), one);
    };
    const __m128i allButFirst = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
    const __m128i allButLast = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, -1, 0);

    // The first column's left neighbours: the lane before's last step.
    __m128i outer = _mm_add_epi16(_mm_add_epi16(up[0], next[0]), old[1]);
    __m128i value = pixel(_mm_slli_si128(previous, 2), outer);
    value = blend(EdgeRows ? _mm_and_si128(written, allButFirst) : allButFirst, value, old[0]);
    fresh[0] = value;
    for (int j = 1; j < SegmentWidth - 1; ++j) {
        outer = _mm_add_epi16(_mm_add_epi16(up[j], next[j]), old[j + 1]);
        value = pixel(value, outer);
        if (EdgeRows) value = blend(written, value, old[j]);
        fresh[j] = value;
    }
    // The last column's right neighbours: the lane after's first column,
    // which it reads in the next block.
    constexpr int last = SegmentWidth - 1;
    outer = _mm_add_epi16(_mm_add_epi16(up[last], next[last]), _mm_srli_si128(next[0], 2));
    value = pixel(value, outer);
    value = blend(EdgeRows ? _mm_and_si128(written, allButLast) : allButLast, value, old[last]);
    fresh[last] = value;
    previous = value;
}
#endif
}  // namespace

void BlurFade(std::uint8_t* frame) {
#if defined(__SSE2__)
    alignas(16) std::uint8_t spare[Width] = {};
    alignas(16) __m128i buffers[4][SegmentWidth];
    __m128i* up = buffers[0];     // the block before, new
    __m128i* fresh = buffers[1];  // this block, new
    __m128i* old = buffers[2];    // this block as read
    __m128i* next = buffers[3];   // the block after, read ahead
    std::uint8_t* rows[Lanes];
    // Block -1: lane 0 holds row 0, the first row's upper neighbours.
    BlockRows(frame, spare, -1, rows);
    LoadBlock(rows, up);
    BlockRows(frame, spare, 0, rows);
    LoadBlock(rows, old);
    __m128i previous = up[SegmentWidth - 1];
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int block = 0; block < Blocks; ++block) {
        std::uint8_t* nextRows[Lanes];
        BlockRows(frame, spare, block + 1, nextRows);
        LoadBlock(nextRows, next);
        if (block >= Lanes - 1 && block <= InnerRows - 1) {
            BlurBlock<false>(up, old, next, fresh, previous, _mm_setzero_si128());
        } else {
            // Lane k is on row block + 1 - k; it is written if that is 1..198.
            const __m128i y = _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(block + 1)), lanes);
            const __m128i written =
                _mm_and_si128(_mm_cmpgt_epi16(y, _mm_setzero_si128()),
                              _mm_cmplt_epi16(y, _mm_set1_epi16(InnerRows + 1)));
            BlurBlock<true>(up, old, next, fresh, previous, written);
        }
        StoreBlock(fresh, rows);
        std::swap(up, fresh);
        std::swap(old, next);
        std::copy(nextRows, nextRows + Lanes, rows);
    }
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
