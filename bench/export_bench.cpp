// Video export costs per frame: the nearest-neighbour upscale to 4:2:0 that
// every recorded frame pays before it goes to the encoder, and the PNG
// conversion of --frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "media/png_image.hpp"
#include "platform/frame_rgb.hpp"
#include "media/video_encoder.hpp"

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
    media::FrameScaler scaler(static_cast<int>(state.range(0)),
                                 static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> picture(scaler.PictureBytes());
    for (auto _ : state) {
        scaler.ToYuv420(frame.data(), dac, picture.data());
        benchmark::DoNotOptimize(picture.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameToYuv420)->Args({1280, 960})->Args({1440, 1080})->Args({1600, 1200});

void BM_FrameToRgb(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = BusyFrame();
    const platform::DacTable dac = Ramp();
    for (auto _ : state) benchmark::DoNotOptimize(platform::FrameToRgb(frame.data(), dac));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameToRgb);

}  // namespace
