// Frame costs of the wireframe, wave scope and tunnel scenes: the drawing
// each does once per frame, and the two smoothing filters over a full frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "scenes/tunnel.hpp"
#include "scenes/wave_scope.hpp"
#include "scenes/wireframe.hpp"

namespace {

using namespace qelth;

void EnsureTables() {
    static core::SharedTables tables;
}

// A frame with a busy picture, so the filters see realistic values.
std::vector<std::uint8_t> BusyFrame() {
    std::vector<std::uint8_t> frame(64001, 0);
    std::uint32_t seed = 1;
    for (int o = 0; o < 64000; ++o) {
        seed = seed * 134775813u + 1;
        frame[o] = static_cast<std::uint8_t>(seed >> 24);
    }
    return frame;
}

void BlurBench(benchmark::State& state, void (*blur)(std::uint8_t*)) {
    std::vector<std::uint8_t> frame = BusyFrame();
    for (auto _ : state) {
        blur(frame.data());
        frame[32160] = 255;  // keep something to spread
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * 318 * 198);
}

void BM_BlurFade(benchmark::State& state) {
    BlurBench(state, gfx::BlurFade);
}
BENCHMARK(BM_BlurFade)->Unit(benchmark::kMicrosecond);

// The plain path, what builds without SSE2 run.
void BM_BlurFadeScalar(benchmark::State& state) {
    BlurBench(state, gfx::BlurFadeScalar);
}
BENCHMARK(BM_BlurFadeScalar)->Unit(benchmark::kMicrosecond);

void BM_SmearUp(benchmark::State& state) {
    std::vector<std::uint8_t> frame = BusyFrame();
    for (auto _ : state) {
        gfx::SmearUp(frame.data());
        frame[63840] = 255;
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * 320 * 199);
}
BENCHMARK(BM_SmearUp)->Unit(benchmark::kMicrosecond);

// The wireframe scene's drawing of one frame (object, spiral, its step),
// with the blur that follows it when `state.range(0)` is 1.
void BM_WireframeFrame(benchmark::State& state) {
    EnsureTables();
    const bool blur = state.range(0) == 1;
    std::vector<std::uint8_t> frame(64001, 0);
    std::uint8_t a = 0, b = 128, c = 0;
    scenes::Spiral spiral;
    for (auto _ : state) {
        a = static_cast<std::uint8_t>(a + 2);
        b = static_cast<std::uint8_t>(b + 1);
        c = static_cast<std::uint8_t>(c + 3);
        scenes::DrawWireObject(frame.data(), a, b, c);
        scenes::DrawSpiral(frame.data(), spiral);
        scenes::StepSpiral(spiral);
        if (blur) gfx::BlurFade(frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_WireframeFrame)->ArgName("blur")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The two halves of it: 12 projections and 28 lines; 50 marks from 100
// sine and cosine evaluations.
void BM_WireObject(benchmark::State& state) {
    EnsureTables();
    std::vector<std::uint8_t> frame(64001, 0);
    std::uint8_t t = 0;
    for (auto _ : state) {
        ++t;
        scenes::DrawWireObject(frame.data(), static_cast<std::uint8_t>(2 * t),
                               static_cast<std::uint8_t>(128 + t),
                               static_cast<std::uint8_t>(3 * t));
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_WireObject)->Unit(benchmark::kMicrosecond);

void BM_Spiral(benchmark::State& state) {
    EnsureTables();
    std::vector<std::uint8_t> frame(64001, 0);
    scenes::Spiral spiral;
    for (auto _ : state) {
        scenes::DrawSpiral(frame.data(), spiral);
        scenes::StepSpiral(spiral);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_Spiral)->Unit(benchmark::kMicrosecond);

// A whole wave scope frame's work before the copy: the curve plus SmearUp.
void BM_WaveScopeFrame(benchmark::State& state) {
    EnsureTables();
    const scenes::WaveTables tables = scenes::BuildWaveTables();
    std::vector<std::uint8_t> frame(64001, 0);
    std::uint16_t frames = 0;
    for (auto _ : state) {
        ++frames;
        scenes::DrawWaveCurve(
            frame.data(), tables, static_cast<std::uint16_t>((frames / 2) % 255),
            static_cast<std::int16_t>(-(frames % 255)),
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(2 * frames) % 255));
        gfx::SmearUp(frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_WaveScopeFrame)->Unit(benchmark::kMicrosecond);

// The tunnel's 53,521 pixels of one frame and the step of its motion.
void BM_TunnelFrame(benchmark::State& state) {
    EnsureTables();
    const auto tables = scenes::BuildTunnelTables();
    std::vector<std::uint8_t> frame(64001, 0);
    scenes::TunnelMotion motion;
    for (auto _ : state) {
        scenes::DrawTunnelFrame(frame.data(), *tables, motion);
        scenes::StepTunnelMotion(motion);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * 299 * 179);
}
BENCHMARK(BM_TunnelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
