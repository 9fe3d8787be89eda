// BlurFade with AVX2, for processors that have it: the layout of the SSE2
// form in gfx/filters.cpp with sixteen lanes of twenty columns in one
// 256-bit vector, so each instruction does twice the pixels. Lanes 0..7 are
// the low 128-bit half and 8..15 the high one; only the first and the last
// column of a segment move values across the halves.
#include "gfx/filters.hpp"

#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QELTH_BLUR_AVX2 1
#include <immintrin.h>
#endif

namespace qelth::gfx {

#if defined(QELTH_BLUR_AVX2)
namespace {
#define QELTH_AVX2 __attribute__((target("avx2")))

constexpr int Width = 320;
constexpr int Height = 200;
constexpr int InnerRows = Height - 2;          // rows 1..198
constexpr int Lanes = 16;                      // lane k works on row block + 1 - k
constexpr int SegmentWidth = Width / Lanes;    // 20 columns a lane
constexpr int Pairs = SegmentWidth / 2;        // a vector holds two columns' bytes per lane
constexpr int Blocks = InnerRows + Lanes - 1;  // lane 15 reaches row 198 in block 212

// Where a block's lanes are in the frame. Where every lane's row is in the
// frame they are one row up and one segment right of each other, a fixed
// step the compiler folds into the addresses; otherwise (the first and last
// blocks) the lanes outside the frame use a spare row, whose values only
// reach lanes that keep them.
struct FullBlock {
    std::uint8_t* lane0;
    std::uint8_t* Row(int k) const { return lane0 - k * (Width - SegmentWidth); }
};
struct EdgeBlock {
    std::uint8_t* rows[Lanes];
    std::uint8_t* Row(int k) const { return rows[k]; }
};

bool IsFull(int block) {
    return block + 1 - (Lanes - 1) >= 0 && block + 1 < Height;
}
FullBlock Full(std::uint8_t* frame, int block) {
    return FullBlock{frame + (block + 1) * Width};
}
EdgeBlock Edge(std::uint8_t* frame, std::uint8_t* spare, int block) {
    EdgeBlock edge;
    for (int k = 0; k < Lanes; ++k) {
        const int y = block + 1 - k;
        edge.rows[k] = (y >= 0 && y < Height ? frame + y * Width : spare) + k * SegmentWidth;
    }
    return edge;
}

// A vector of pairs holds, in each 16-bit lane, column 2p in the low byte
// and 2p + 1 in the high one.
QELTH_AVX2 inline __m256i LowColumn(__m256i pairs) {
    return _mm256_and_si256(pairs, _mm256_set1_epi16(0xff));
}
QELTH_AVX2 inline __m256i HighColumn(__m256i pairs) {
    return _mm256_srli_epi16(pairs, 8);
}
QELTH_AVX2 inline __m256i JoinColumns(__m256i low, __m256i high) {
    return _mm256_or_si256(low, _mm256_slli_epi16(high, 8));
}

// Eight bytes of `low`'s row in the low half, eight of `high`'s in the high.
QELTH_AVX2 inline __m256i LoadTwoRows(const std::uint8_t* low, const std::uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high)), 1);
}

// Pairs [pair, pair + 4) of every lane (eight columns) into four vectors.
template <typename Rows>
QELTH_AVX2 inline void LoadPairs(const Rows& rows, int pair, __m256i out[4]) {
    __m256i r[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        r[k] = LoadTwoRows(rows.Row(k) + 2 * pair, rows.Row(k + 8) + 2 * pair);
    const __m256i p01 = _mm256_unpacklo_epi16(r[0], r[1]);
    const __m256i p23 = _mm256_unpacklo_epi16(r[2], r[3]);
    const __m256i p45 = _mm256_unpacklo_epi16(r[4], r[5]);
    const __m256i p67 = _mm256_unpacklo_epi16(r[6], r[7]);
    const __m256i q0 = _mm256_unpacklo_epi32(p01, p23);
    const __m256i q1 = _mm256_unpackhi_epi32(p01, p23);
    const __m256i q2 = _mm256_unpacklo_epi32(p45, p67);
    const __m256i q3 = _mm256_unpackhi_epi32(p45, p67);
    out[0] = _mm256_unpacklo_epi64(q0, q2);
    out[1] = _mm256_unpackhi_epi64(q0, q2);
    out[2] = _mm256_unpacklo_epi64(q1, q3);
    out[3] = _mm256_unpackhi_epi64(q1, q3);
}

QELTH_AVX2 inline void StoreRow(std::uint8_t* row, __m128i bytes) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), bytes);
}

// The inverse: four vectors of pairs back into eight bytes of every lane.
template <typename Rows>
QELTH_AVX2 inline void StorePairs(const __m256i in[4], const Rows& rows, int pair) {
    const __m256i a0 = _mm256_unpacklo_epi16(in[0], in[1]);
    const __m256i a1 = _mm256_unpackhi_epi16(in[0], in[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(in[2], in[3]);
    const __m256i a3 = _mm256_unpackhi_epi16(in[2], in[3]);
    // Lanes 2i and 2i + 1 in the low half, 8 + 2i and 9 + 2i in the high.
    const __m256i lanes[4] = {_mm256_unpacklo_epi32(a0, a2), _mm256_unpackhi_epi32(a0, a2),
                              _mm256_unpacklo_epi32(a1, a3), _mm256_unpackhi_epi32(a1, a3)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m128i low = _mm256_castsi256_si128(lanes[i]);
        const __m128i high = _mm256_extracti128_si256(lanes[i], 1);
        StoreRow(rows.Row(2 * i) + 2 * pair, low);
        StoreRow(rows.Row(2 * i + 1) + 2 * pair, _mm_unpackhi_epi64(low, low));
        StoreRow(rows.Row(8 + 2 * i) + 2 * pair, high);
        StoreRow(rows.Row(9 + 2 * i) + 2 * pair, _mm_unpackhi_epi64(high, high));
    }
}

// Ten pairs as three groups of four; the last overlaps the second by two
// pairs, which it reads again or writes again with the same values.
template <typename Rows>
QELTH_AVX2 inline void LoadBlock(const Rows& rows, __m256i block[Pairs]) {
    LoadPairs(rows, 0, block);
    LoadPairs(rows, 4, block + 4);
    LoadPairs(rows, Pairs - 4, block + Pairs - 4);
}

template <typename Rows>
QELTH_AVX2 inline void StoreBlock(const __m256i block[Pairs], const Rows& rows) {
    StorePairs(block, rows, 0);
    StorePairs(block + 4, rows, 4);
    StorePairs(block + Pairs - 4, rows, Pairs - 4);
}

QELTH_AVX2 inline __m256i Blend(__m256i mask, __m256i value, __m256i kept) {
    return _mm256_blendv_epi8(kept, value, mask);
}

// Sums stay below 1021, so the saturating add is a plain one; it keeps the
// compiler from regrouping the additions into a longer chain.
QELTH_AVX2 inline __m256i Pixel(__m256i left, __m256i outer) {
    const __m256i sum = _mm256_adds_epu16(left, outer);
    return _mm256_subs_epu16(_mm256_srli_epi16(sum, 2), _mm256_set1_epi16(1));
}

// One block, as BlurBlock of the SSE2 form, two columns at a time.
template <bool EdgeRows>
QELTH_AVX2 void BlurBlock(const __m256i* up, const __m256i* old, const __m256i* next,
                          __m256i* fresh, __m256i& previous, __m256i written) {
    const __m256i allButFirst =
        _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i allButLast =
        _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
    __m256i value = previous;
#pragma GCC unroll 10
    for (int p = 0; p < Pairs; ++p) {
        // Column 2p.
        __m256i outer = _mm256_add_epi16(_mm256_add_epi16(LowColumn(up[p]), LowColumn(next[p])),
                                         HighColumn(old[p]));
        if (p == 0) {
            // The left neighbours: lane k - 1's last step, across the halves.
            const __m256i left =
                _mm256_alignr_epi8(value, _mm256_permute2x128_si256(value, value, 0x08), 14);
            value = Pixel(left, outer);
            value = Blend(EdgeRows ? _mm256_and_si256(written, allButFirst) : allButFirst, value,
                          LowColumn(old[0]));
        } else {
            value = Pixel(value, outer);
            if (EdgeRows) value = Blend(written, value, LowColumn(old[p]));
        }
        const __m256i low = value;
        // Column 2p + 1.
        __m256i right;
        if (p == Pairs - 1) {
            // The right neighbours: lane k + 1's first column of the next block.
            const __m256i first = LowColumn(next[0]);
            right = _mm256_alignr_epi8(_mm256_permute2x128_si256(first, first, 0x81), first, 2);
        } else {
            right = LowColumn(old[p + 1]);
        }
        outer = _mm256_add_epi16(_mm256_add_epi16(HighColumn(up[p]), HighColumn(next[p])), right);
        value = Pixel(value, outer);
        if (p == Pairs - 1) {
            value = Blend(EdgeRows ? _mm256_and_si256(written, allButLast) : allButLast, value,
                          HighColumn(old[p]));
        } else if (EdgeRows) {
            value = Blend(written, value, HighColumn(old[p]));
        }
        fresh[p] = JoinColumns(low, value);
    }
    previous = value;
}

QELTH_AVX2 void Blur(std::uint8_t* frame) {
    alignas(32) std::uint8_t spare[Width] = {};
    alignas(32) __m256i buffers[4][Pairs];
    __m256i* up = buffers[0];     // the block before, new
    __m256i* fresh = buffers[1];  // this block, new
    __m256i* old = buffers[2];    // this block as read
    __m256i* next = buffers[3];   // the block after, read ahead
    // Block -1: lane 0 holds row 0, the first row's upper neighbours.
    LoadBlock(Edge(frame, spare, -1), up);
    LoadBlock(Edge(frame, spare, 0), old);
    __m256i previous = HighColumn(up[Pairs - 1]);
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int block = 0; block < Blocks; ++block) {
        if (IsFull(block + 1)) {
            LoadBlock(Full(frame, block + 1), next);
        } else {
            LoadBlock(Edge(frame, spare, block + 1), next);
        }
        if (block >= Lanes - 1 && block <= InnerRows - 1) {
            BlurBlock<false>(up, old, next, fresh, previous, _mm256_setzero_si256());
        } else {
            // Lane k is on row block + 1 - k; it is written if that is 1..198.
            const __m256i y =
                _mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(block + 1)), lanes);
            const __m256i written =
                _mm256_and_si256(_mm256_cmpgt_epi16(y, _mm256_setzero_si256()),
                                 _mm256_cmpgt_epi16(_mm256_set1_epi16(InnerRows + 1), y));
            BlurBlock<true>(up, old, next, fresh, previous, written);
        }
        if (IsFull(block)) {
            StoreBlock(fresh, Full(frame, block));
        } else {
            StoreBlock(fresh, Edge(frame, spare, block));
        }
        std::swap(up, fresh);
        std::swap(old, next);
    }
}
#undef QELTH_AVX2
}  // namespace

bool BlurFadeAvx2(std::uint8_t* frame) {
    static const bool available = __builtin_cpu_supports("avx2");
    if (!available) return false;
    Blur(frame);
    return true;
}
#else
bool BlurFadeAvx2(std::uint8_t*) {
    return false;
}
#endif

}  // namespace qelth::gfx
