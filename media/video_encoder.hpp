// Video export through ffmpeg: the 320 x 200 frame seen through the DAC,
// upscaled with nearest neighbour to the video's size as 4:2:0 YUV, encoded
// as H.264 by an ffmpeg child process, and the finished picture track muxed
// with the show's audio into one MP4.
//
// Scaling: when the size is a whole multiple of 320 (or 200) every source
// pixel becomes the same number of output pixels. Otherwise each source pixel
// becomes a block of an even number of pixels (nearest neighbour on the 2 x 2
// grid of the chroma samples), so no chroma sample straddles two source
// pixels and the picture stays sharp after 4:2:0 subsampling. 1280 x 960 is
// 4 x 4.8: columns of 4, rows of 4 and 6.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/child_process.hpp"
#include "platform/offline_machine.hpp"

namespace qelth::media {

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
    // limited-range 4:2:0, chroma the mean of the 2 x 2 pixels it covers.
    void ToYuv420(const std::uint8_t* frame, const platform::DacTable& dac,
                  std::uint8_t* out) const;

  private:
    int width_;
    int height_;
    std::vector<int> columns_;
    std::vector<int> rows_;
};

// BT.709 limited-range Y, Cb, Cr of an 8-bit RGB colour.
struct Yuv {
    std::uint8_t y, cb, cr;
};
Yuv RgbToYuv709(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

struct VideoSettings {
    int width = 1280;
    int height = 960;
    // Frames per second as a rational.
    std::int64_t rateNumerator = platform::RetraceRateNumerator;
    std::int64_t rateDenominator = platform::RetraceRateDenominator;
    int crf = 16;
};

// An ffmpeg child that encodes raw 4:2:0 pictures from a pipe into an MP4
// holding only the picture track.
class VideoEncoder {
  public:
    static std::unique_ptr<VideoEncoder> Start(const std::string& ffmpeg, const std::string& output,
                                               const VideoSettings& settings, std::string& error);
    bool WritePicture(const std::vector<std::uint8_t>& picture);
    // Closes the pipe and waits for ffmpeg; false with `error` set when it failed.
    bool Finish(std::string& error);
    void Abort() { child_->Kill(); }
    // ffmpeg's last line so far, to quote when it fails ("" when it said nothing).
    std::string LastMessage() const { return child_->LastMessage(); }

  private:
    explicit VideoEncoder(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
    std::unique_ptr<ChildProcess> child_;
};

// ffmpeg: the picture track of `video` and the audio of `wav` (as AAC) into
// a faststart MP4 at `output`.
bool MuxVideoAndAudio(const std::string& ffmpeg, const std::string& video, const std::string& wav,
                      const std::string& output, std::string& error);

// The ffmpeg rate argument for a rational frame rate, e.g. "70086/1000".
std::string RateText(std::int64_t numerator, std::int64_t denominator);

}  // namespace qelth::media
