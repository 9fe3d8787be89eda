#include "media/video_encoder.hpp"
#include "platform/frame_rgb.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "media/png_image.hpp"

namespace qelth::media {
namespace {

// Output position -> source position along one axis (see the header).
std::vector<int> AxisMap(int output, int source) {
    std::vector<int> map(static_cast<std::size_t>(output));
    if (output % source == 0) {
        const int factor = output / source;
        for (int i = 0; i < output; ++i) map[i] = i / factor;
        return map;
    }
    const int pairs = output / 2;
    for (int i = 0; i < output; ++i) {
        // Nearest neighbour of the centre of the pair this pixel belongs to.
        const std::int64_t pair = i / 2;
        map[i] = static_cast<int>(
            std::min<std::int64_t>((2 * pair + 1) * source / (2 * pairs), source - 1));
    }
    return map;
}

// ": ffmpeg says: ..." when ffmpeg left a line that explains a failure.
std::string Quoted(const std::string& message) {
    return message.empty() ? "" : ": ffmpeg says: " + message;
}

std::uint8_t Clamp8(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Yuv RgbToYuv709(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const double r = red / 255.0;
    const double g = green / 255.0;
    const double b = blue / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {Clamp8(16.0 + 219.0 * y), Clamp8(128.0 + 224.0 * (b - y) / 1.8556),
            Clamp8(128.0 + 224.0 * (r - y) / 1.5748)};
}

FrameScaler::FrameScaler(int width, int height)
    : width_(width),
      height_(height),
      columns_(AxisMap(width, platform::ScreenWidth)),
      rows_(AxisMap(height, platform::ScreenHeight)) {}

std::size_t FrameScaler::PictureBytes() const {
    const auto luma = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    return luma + luma / 2;
}

void FrameScaler::ToYuv420(const std::uint8_t* frame, const platform::DacTable& dac,
                           std::uint8_t* out) const {
    std::array<Yuv, 256> colours{};
    for (int i = 0; i < 256; ++i) {
        const platform::DacColor& c = dac[i];
        colours[i] = RgbToYuv709(platform::ExpandDacComponent(c.red), platform::ExpandDacComponent(c.green),
                                 platform::ExpandDacComponent(c.blue));
    }
    const auto w = static_cast<std::size_t>(width_);
    std::uint8_t* luma = out;
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* line = luma + static_cast<std::size_t>(y) * w;
        if (y > 0 && rows_[y] == rows_[y - 1]) {
            std::memcpy(line, line - w, w);
            continue;
        }
        const std::uint8_t* source = frame + static_cast<std::size_t>(rows_[y]) * platform::ScreenWidth;
        for (std::size_t x = 0; x < w; ++x) line[x] = colours[source[columns_[x]]].y;
    }
    const std::size_t chromaWidth = w / 2;
    const std::size_t chromaHeight = static_cast<std::size_t>(height_) / 2;
    std::uint8_t* cb = out + w * static_cast<std::size_t>(height_);
    std::uint8_t* cr = cb + chromaWidth * chromaHeight;
    for (std::size_t cy = 0; cy < chromaHeight; ++cy) {
        const std::uint8_t* top = frame + static_cast<std::size_t>(rows_[2 * cy]) * platform::ScreenWidth;
        const std::uint8_t* bottom =
            frame + static_cast<std::size_t>(rows_[2 * cy + 1]) * platform::ScreenWidth;
        for (std::size_t cx = 0; cx < chromaWidth; ++cx) {
            const int left = columns_[2 * cx];
            const int right = columns_[2 * cx + 1];
            const Yuv& a = colours[top[left]];
            const Yuv& b = colours[top[right]];
            const Yuv& c = colours[bottom[left]];
            const Yuv& d = colours[bottom[right]];
            cb[cy * chromaWidth + cx] =
                static_cast<std::uint8_t>((a.cb + b.cb + c.cb + d.cb + 2) / 4);
            cr[cy * chromaWidth + cx] =
                static_cast<std::uint8_t>((a.cr + b.cr + c.cr + d.cr + 2) / 4);
        }
    }
}

std::string RateText(std::int64_t numerator, std::int64_t denominator) {
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::unique_ptr<VideoEncoder> VideoEncoder::Start(const std::string& ffmpeg,
                                                  const std::string& output,
                                                  const VideoSettings& settings,
                                                  std::string& error) {
    const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
    const std::string rate = RateText(settings.rateNumerator, settings.rateDenominator);
    const std::vector<std::string> arguments = {
        ffmpeg, "-hide_banner", "-loglevel", "error", "-nostats",
        // The pictures, as this program makes them.
        "-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", size, "-framerate", rate, "-i",
        "pipe:0",
        // H.264 that browsers play: 4:2:0, BT.709 limited range, tagged so.
        "-c:v", "libx264", "-preset", "medium", "-crf", std::to_string(settings.crf), "-pix_fmt",
        "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
        "-color_range", "tv", "-r", rate, "-an", "-f", "mp4", "-y", output};
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(arguments, error);
    if (!child) return nullptr;
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(child)));
}

bool VideoEncoder::WritePicture(const std::vector<std::uint8_t>& picture) {
    return child_->Write(picture.data(), picture.size());
}

bool VideoEncoder::Finish(std::string& error) {
    const int status = child_->Finish();
    if (status != 0) {
        error = "ffmpeg could not encode the video (exit status " + std::to_string(status) + ")" +
                Quoted(child_->LastMessage());
        return false;
    }
    return true;
}

bool MuxVideoAndAudio(const std::string& ffmpeg, const std::string& video, const std::string& wav,
                      const std::string& output, std::string& error) {
    const std::vector<std::string> arguments = {
        ffmpeg, "-hide_banner", "-loglevel",  "error", "-nostats", "-i",   video,  "-i",  wav,
        "-map", "0:v:0",        "-map",       "1:a:0", "-c:v",     "copy", "-c:a", "aac", "-b:a",
        "256k", "-movflags",    "+faststart", "-f",    "mp4",      "-y",   output};
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(arguments, error);
    if (!child) return false;
    const int status = child->Finish();
    if (status != 0) {
        error = "ffmpeg could not add the sound to the video (exit status " +
                std::to_string(status) + ")" + Quoted(child->LastMessage());
        return false;
    }
    return true;
}

}  // namespace qelth::media
