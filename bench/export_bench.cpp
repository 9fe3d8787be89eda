// Video export costs per frame: the nearest-neighbour upscale to 4:2:0 that
// every recorded frame pays before it goes to the encoder (next to the
// per-pixel form it replaced, for the ratio in one run), what the show's own
// thread pays to hand a frame to the encoder's feeder thread, and the PNG
// conversion of --frames.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/frame_feeder.hpp"
#include "media/frame_scaler.hpp"
#include "media/png_image.hpp"
#include "platform/frame_rgb.hpp"

namespace {

using namespace qelth;

std::vector<std::uint8_t> BusyFrame() {
    std::vector<std::uint8_t> frame(platform::FrameBytes);
    std::uint32_t seed = 1;
    for (std::uint8_t& pixel : frame) {
        seed = seed * 134775813u + 1;
        pixel = static_cast<std::uint8_t>(seed >> 24);
    }
    return frame;
}

platform::DacTable Ramp() {
    platform::DacTable dac{};
    for (int i = 0; i < 256; ++i) {
        dac[i] = {static_cast<std::uint8_t>(i / 4), static_cast<std::uint8_t>((i * 7) % 64),
                  static_cast<std::uint8_t>(63 - i / 4)};
    }
    return dac;
}

// Arguments: output width and height.
void BM_FrameToYuv420(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = BusyFrame();
    const platform::DacTable dac = Ramp();
    media::FrameScaler scaler(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> picture(scaler.PictureBytes());
    for (auto _ : state) {
        scaler.ToYuv420(frame.data(), dac, picture.data());
        benchmark::DoNotOptimize(picture.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameToYuv420)->Args({1280, 960})->Args({1440, 1080})->Args({1600, 1200});

// The conversion as it was: a column-map lookup for every output pixel and
// four table lookups for every chroma sample.
void PerPixelToYuv420(const media::FrameScaler& scaler, const std::uint8_t* frame,
                      const platform::DacTable& dac, std::uint8_t* out) {
    std::array<media::Yuv, 256> colours{};
    for (std::size_t i = 0; i < 256; ++i) {
        colours[i] = media::RgbToYuv709(platform::ExpandDacComponent(dac[i].red),
                                        platform::ExpandDacComponent(dac[i].green),
                                        platform::ExpandDacComponent(dac[i].blue));
    }
    const auto w = static_cast<std::size_t>(scaler.Width());
    const auto h = static_cast<std::size_t>(scaler.Height());
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* line = out + y * w;
        const int row = scaler.SourceRow(static_cast<int>(y));
        if (y > 0 && row == scaler.SourceRow(static_cast<int>(y) - 1)) {
            std::memcpy(line, line - w, w);
            continue;
        }
        const std::uint8_t* source = frame + static_cast<std::size_t>(row) * 320;
        for (std::size_t x = 0; x < w; ++x)
            line[x] = colours[source[scaler.SourceColumn(static_cast<int>(x))]].y;
    }
    const std::size_t cw = w / 2;
    std::uint8_t* cb = out + w * h;
    std::uint8_t* cr = cb + cw * (h / 2);
    for (std::size_t cy = 0; cy < h / 2; ++cy) {
        const std::uint8_t* top = frame + scaler.SourceRow(static_cast<int>(2 * cy)) * 320;
        const std::uint8_t* bottom = frame + scaler.SourceRow(static_cast<int>(2 * cy + 1)) * 320;
        for (std::size_t cx = 0; cx < cw; ++cx) {
            const int left = scaler.SourceColumn(static_cast<int>(2 * cx));
            const int right = scaler.SourceColumn(static_cast<int>(2 * cx + 1));
            const media::Yuv& a = colours[top[left]];
            const media::Yuv& b = colours[top[right]];
            const media::Yuv& c = colours[bottom[left]];
            const media::Yuv& d = colours[bottom[right]];
            cb[cy * cw + cx] = static_cast<std::uint8_t>((a.cb + b.cb + c.cb + d.cb + 2) / 4);
            cr[cy * cw + cx] = static_cast<std::uint8_t>((a.cr + b.cr + c.cr + d.cr + 2) / 4);
        }
    }
}

void BM_FrameToYuv420PerPixel(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = BusyFrame();
    const platform::DacTable dac = Ramp();
    media::FrameScaler scaler(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> picture(scaler.PictureBytes());
    for (auto _ : state) {
        PerPixelToYuv420(scaler, frame.data(), dac, picture.data());
        benchmark::DoNotOptimize(picture.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameToYuv420PerPixel)->Args({1280, 960})->Args({1440, 1080})->Args({1600, 1200});

// The show's thread handing frames to the feeder (a copy into its queue),
// with the conversion on the feeder's thread and a sink that takes every
// picture at once: the time per frame is the pace of the slower side.
void BM_FrameFeederPush(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = BusyFrame();
    const platform::DacTable dac = Ramp();
    media::FrameScaler scaler(1280, 960);
    media::FrameFeeder feeder(scaler, [](const std::uint8_t*, std::size_t) { return true; });
    for (auto _ : state) benchmark::DoNotOptimize(feeder.Push(frame.data(), dac));
    feeder.Drain();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameFeederPush)->UseRealTime();

void BM_FrameToRgb(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = BusyFrame();
    const platform::DacTable dac = Ramp();
    for (auto _ : state) benchmark::DoNotOptimize(platform::FrameToRgb(frame.data(), dac));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameToRgb);

}  // namespace
