/*
 * Turns a frame of palette indices and its DAC into one planar 4:2:0 picture without converting a
 * colour per pixel. The constructor works out once which source column and row each output
 * position shows, and from that how many output pixels each source column fills. For each picture
 * ToYuv420 converts the 256 DAC entries into Y, Cb and Cr tables, and ExpandRow looks the indices
 * up in them while writing runs of equal bytes. Output rows that repeat are copied from the row
 * above. ToYuv420 keeps its tables and scratch rows local, so calls share only the maps and runs
 * set at construction.
 */
#include "media/frame_scaler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/frame_rgb.hpp"

namespace qelth::media {
namespace {

// Output position -> source position along one axis (see the header).
std::vector<int> AxisMap(int output, int source) {
    std::vector<int> map(static_cast<std::size_t>(output));
    // The factor may be odd: 960 columns from 320 give 0, 0, 0, 1, 1, 1, so output columns 2 and 3
    // form a chroma pair over two source columns, which the constructor detects.
    if (output % source == 0) {
        const int factor = output / source;
        for (int i = 0; i < output; ++i) map[i] = i / factor;
        return map;
    }
    const int pairs = output / 2;
    for (int i = 0; i < output; ++i) {
        // Nearest neighbour of the centre of the pair this pixel belongs to.
        const std::int64_t pair = i / 2;
        // With 960 rows from 200 there are 480 pairs. Pairs 0 and 1 give 200 / 960 and 600 / 960,
        // both source row 0; pairs 2, 3 and 4 give 1000, 1400 and 1800 over 960, all row 1. Row 0
        // thus fills 4 output rows and row 1 fills 6.
        map[i] = static_cast<int>(
            std::min<std::int64_t>((2 * pair + 1) * source / (2 * pairs), source - 1));
    }
    return map;
}

// Rounds and clamps before the narrowing cast, which alone would turn 234.9 into 234 and wrap
// values above 255.
std::uint8_t Clamp8(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The 256 DAC entries as three planes' values.
struct ColourTables {
    std::array<std::uint8_t, 256> y, cb, cr;
};

// Runs once per picture, as each call may bring another DAC: 256 conversions instead of one for
// each of the 64,000 source pixels.
ColourTables TablesOf(const platform::DacTable& dac) {
    ColourTables tables;
    for (std::size_t i = 0; i < 256; ++i) {
        const platform::DacColor& c = dac[i];
        const Yuv yuv =
            RgbToYuv709(platform::ExpandDacComponent(c.red), platform::ExpandDacComponent(c.green),
                        platform::ExpandDacComponent(c.blue));
        tables.y[i] = yuv.y;
        tables.cb[i] = yuv.cb;
        tables.cr[i] = yuv.cr;
    }
    return tables;
}

}  // namespace

Yuv RgbToYuv709(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const double r = red / 255.0;
    const double g = green / 255.0;
    const double b = blue / 255.0;
    // The weights add up to 1, so a grey has no colour difference and both chroma values are 128.
    // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which keep the differences within
    // -0.5 to 0.5: full blue has b - y = 0.9278, so Cb = 128 + 112 = 240.
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {Clamp8(16.0 + 219.0 * y), Clamp8(128.0 + 224.0 * (b - y) / 1.8556),
            Clamp8(128.0 + 224.0 * (r - y) / 1.5748)};
}

FrameScaler::RowRuns FrameScaler::RunsOf(const std::vector<int>& map, int length) {
    RowRuns result;
    result.runs.assign(platform::ScreenWidth, 0);
    // The map never steps backwards, so a count per source column describes its whole block. A
    // column that no output pixel shows keeps a count of 0.
    for (int i = 0; i < length; ++i) ++result.runs[static_cast<std::size_t>(map[i])];
    result.widest = *std::max_element(result.runs.begin(), result.runs.end());
    const int narrowest = *std::min_element(result.runs.begin(), result.runs.end());
    if (narrowest == result.widest) result.uniform = narrowest;
    result.starts.resize(result.runs.size());
    int start = 0;
    // Starts never decrease, so the columns that pass the test below form a prefix and s + 1 is
    // its length. For 1280 pixels in runs of 4, column 318 starts at 1272 and just fits, giving
    // 319.
    for (int s = 0; s < platform::ScreenWidth; ++s) {
        result.starts[static_cast<std::size_t>(s)] = start;
        // An 8-byte store at a pixel's first output pixel must end inside the row.
        if (start + 8 <= length) result.wideStores = s + 1;
        start += result.runs[static_cast<std::size_t>(s)];
    }
    return result;
}

FrameScaler::FrameScaler(int width, int height)
    : width_(width),
      height_(height),
      columns_(AxisMap(width, platform::ScreenWidth)),
      rows_(AxisMap(height, platform::ScreenHeight)) {
    lumaRuns_ = RunsOf(columns_, width_);
    std::vector<int> chromaColumns(static_cast<std::size_t>(width_ / 2));
    chromaPairsWhole_ = true;
    // One pair over two source columns clears the flag for the whole width; chromaRuns_ then stays
    // empty and must not be used.
    for (int cx = 0; cx < width_ / 2; ++cx) {
        chromaColumns[cx] = columns_[2 * cx];
        if (columns_[2 * cx] != columns_[2 * cx + 1]) chromaPairsWhole_ = false;
    }
    if (chromaPairsWhole_) chromaRuns_ = RunsOf(chromaColumns, width_ / 2);
}

std::size_t FrameScaler::PictureBytes() const {
    const auto luma = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    return luma + luma / 2;
}

void FrameScaler::ExpandRow(const std::uint8_t* source, const std::uint8_t* table,
                            const RowRuns& runs, std::uint8_t* out) {
    // The common sizes: every source pixel the same number of output pixels.
    auto repeat = [&]<typename Word>(Word pattern) {
        for (int s = 0; s < platform::ScreenWidth; ++s) {
            // The product repeats the byte: 0xAB * 0x0101 is 0xABAB. With all bytes equal, byte
            // order does not matter, and memcpy asks no alignment of `out`.
            const auto value = static_cast<Word>(table[source[s]] * pattern);
            std::memcpy(out + s * static_cast<int>(sizeof(Word)), &value, sizeof value);
        }
    };
    switch (runs.uniform) {
        case 1:
            for (int s = 0; s < platform::ScreenWidth; ++s) out[s] = table[source[s]];
            return;
        case 2:
            return repeat(std::uint16_t{0x0101});
        case 4:
            return repeat(std::uint32_t{0x01010101u});
        case 8:
            return repeat(std::uint64_t{0x0101010101010101ull});
        default:
            break;
    }
    const int* start = runs.starts.data();
    int s = 0;
    if (runs.widest <= 8) {
        // Every run fits in one 8-byte store of the value repeated; the next
        // pixel's store overwrites what runs past this one's block.
        for (; s < runs.wideStores; ++s) {
            const std::uint64_t value = table[source[s]] * 0x0101010101010101ull;
            std::memcpy(out + start[s], &value, sizeof value);
        }
    }
    // Writes exact lengths where an 8-byte store would pass the end of the row, and handles every
    // column when the widest run is over 8.
    for (; s < platform::ScreenWidth; ++s)
        std::memset(out + start[s], table[source[s]], static_cast<std::size_t>(runs.runs[s]));
}

void FrameScaler::ToYuv420(const std::uint8_t* frame, const platform::DacTable& dac,
                           std::uint8_t* out) const {
    const ColourTables tables = TablesOf(dac);
    const auto w = static_cast<std::size_t>(width_);
    const auto h = static_cast<std::size_t>(height_);
    auto sourceRow = [frame](int row) {
        return frame + static_cast<std::size_t>(row) * platform::ScreenWidth;
    };

    // Luma: each source row once, copied down for the rows that repeat it.
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* line = out + y * w;
        if (y > 0 && rows_[y] == rows_[y - 1]) {
            std::memcpy(line, line - w, w);
        } else {
            ExpandRow(sourceRow(rows_[y]), tables.y.data(), lumaRuns_, line);
        }
    }

    const std::size_t cw = w / 2;
    const std::size_t ch = h / 2;
    std::uint8_t* cb = out + w * h;
    std::uint8_t* cr = cb + cw * ch;
    // Full-width chroma of the top and bottom source rows of a chroma row,
    // for sizes where a chroma sample can mix pixels.
    std::vector<std::uint8_t> scratch;
    if (!chromaPairsWhole_) scratch.resize(4 * w);
    for (std::size_t cy = 0; cy < ch; ++cy) {
        const int top = rows_[2 * cy];
        const int bottom = rows_[2 * cy + 1];
        std::uint8_t* cbLine = cb + cy * cw;
        std::uint8_t* crLine = cr + cy * cw;
        // Both source rows must match. With 600 output rows, chroma rows 0 and 1 cover source rows
        // 0, 0 and 0, 1: the same top row, yet different samples.
        if (cy > 0 && top == rows_[2 * cy - 2] && bottom == rows_[2 * cy - 1]) {
            std::memcpy(cbLine, cbLine - cw, cw);
            std::memcpy(crLine, crLine - cw, cw);
            continue;
        }
        if (chromaPairsWhole_ && top == bottom) {
            // All four pixels of each sample are one source pixel: its mean
            // is that pixel's value.
            ExpandRow(sourceRow(top), tables.cb.data(), chromaRuns_, cbLine);
            ExpandRow(sourceRow(top), tables.cr.data(), chromaRuns_, crLine);
            continue;
        }
        // Whole column pairs get here too when only the two rows differ; the buffer is then sized
        // once and reused.
        if (scratch.empty()) scratch.resize(4 * w);
        std::uint8_t* topCb = scratch.data();
        std::uint8_t* topCr = topCb + w;
        std::uint8_t* bottomCb = topCr + w;
        std::uint8_t* bottomCr = bottomCb + w;
        ExpandRow(sourceRow(top), tables.cb.data(), lumaRuns_, topCb);
        ExpandRow(sourceRow(top), tables.cr.data(), lumaRuns_, topCr);
        ExpandRow(sourceRow(bottom), tables.cb.data(), lumaRuns_, bottomCb);
        ExpandRow(sourceRow(bottom), tables.cr.data(), lumaRuns_, bottomCr);
        for (std::size_t cx = 0; cx < cw; ++cx) {
            const std::size_t x = 2 * cx;
            // Adding 2 rounds the mean: 100, 100, 101 and 101 sum to 402, and 404 >> 2 is 101. The
            // sum is an int, so it cannot overflow a byte.
            cbLine[cx] = static_cast<std::uint8_t>(
                (topCb[x] + topCb[x + 1] + bottomCb[x] + bottomCb[x + 1] + 2) >> 2);
            crLine[cx] = static_cast<std::uint8_t>(
                (topCr[x] + topCr[x + 1] + bottomCr[x] + bottomCr[x + 1] + 2) >> 2);
        }
    }
}

}  // namespace qelth::media
