// The 320 x 200 frame seen through the DAC, upscaled with nearest neighbour
// to a video's size as 4:2:0 YUV.
//
// Scaling: when the size is a whole multiple of 320 (or 200) every source
// pixel becomes the same number of output pixels. Otherwise each source pixel
// becomes a block of an even number of pixels (nearest neighbour on the 2 x 2
// grid of the chroma samples), so no chroma sample straddles two source
// pixels and the picture stays sharp after 4:2:0 subsampling. 1280 x 960 is
// 4 x 4.8: columns of 4, rows of 4 and 6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/offline_machine.hpp"

namespace qelth::media {

// BT.709 limited-range Y, Cb, Cr of an 8-bit RGB colour.
struct Yuv {
    std::uint8_t y, cb, cr;
};
Yuv RgbToYuv709(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

class FrameScaler {
  public:
    // `width` and `height` even, at least 320 x 200.
    FrameScaler(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes of one 4:2:0 picture: the Y plane, then Cb, then Cr.
    std::size_t PictureBytes() const;
    // Source column of output column x, source row of output row y.
    int SourceColumn(int x) const { return columns_[x]; }
    int SourceRow(int y) const { return rows_[y]; }

    // `frame` (320 x 200 palette indices) through `dac` as BT.709
    // limited-range 4:2:0, chroma the mean of the 2 x 2 pixels it covers
    // (rounded half up).
    void ToYuv420(const std::uint8_t* frame, const platform::DacTable& dac,
                  std::uint8_t* out) const;

  private:
    // How many output pixels each of the 320 source pixels of a row becomes,
    // and how many of the first ones may be written 8 bytes at a time
    // without running past the row.
    struct RowRuns {
        std::vector<int> runs;
        std::vector<int> starts;  // first output pixel of each source pixel
        int wideStores = 0;
        int widest = 0;
        int uniform = 0;  // the one run length when all are the same, else 0
    };
    static RowRuns RunsOf(const std::vector<int>& map, int length);
    // One source row through `table` as `runs` output pixels.
    static void ExpandRow(const std::uint8_t* source, const std::uint8_t* table,
                          const RowRuns& runs, std::uint8_t* out);

    int width_;
    int height_;
    std::vector<int> columns_;
    std::vector<int> rows_;
    RowRuns lumaRuns_;
    // Set when both columns of every chroma sample come from one source
    // column: a chroma row is then a plain expansion at half width.
    bool chromaPairsWhole_ = false;
    RowRuns chromaRuns_;
};

}  // namespace qelth::media
