// Steady-state frames of the title, greetings and star field scenes.
#include <benchmark/benchmark.h>

#include "bench/bench_machine.hpp"

#include <memory>

#include "core/frame_clock.hpp"
#include "core/random.hpp"
#include "core/shared_tables.hpp"
#include "gfx/text.hpp"
#include "platform/offline_machine.hpp"
#include "scenes/greetings.hpp"
#include "scenes/star_field.hpp"
#include "scenes/title.hpp"

namespace {

using namespace qelth;

using Bench = bench::BenchMachine;

// A title frame in position 3: 2500 particles, 128 rays, the blur, the text.
void BM_TitleFrame(benchmark::State& state) {
    Bench bench;
    scenes::TitleFrames frames;
    scenes::TitlePalette();
    const music::PlayInfoRecord info{3, 20};
    std::uint16_t frame = 0;
    for (int i = 0; i < 400; ++i) {
        core::FrameCount.store(++frame);
        frames.Draw(info);
    }
    for (auto _ : state) {
        core::FrameCount.store(++frame);
        frames.Draw(info);
        benchmark::DoNotOptimize(core::WorkScreen[32160]);
    }
}
BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMicrosecond);

// A greetings frame: a twelve-letter name, 20 blobs, the copy and the clear.
void BM_GreetingsFrame(benchmark::State& state) {
    Bench bench;
    auto blobs = std::make_unique<scenes::BlobTables>();
    scenes::BuildBlobTables(*blobs);
    scenes::GreetingsPalette();
    std::uint16_t frame = 0;
    for (auto _ : state) {
        scenes::DrawGreetingsFrame(*blobs, 13, scenes::BlobStep(++frame));
        benchmark::DoNotOptimize(bench.machine.VideoMemory()[32160]);
    }
}
BENCHMARK(BM_GreetingsFrame)->Unit(benchmark::kMicrosecond);

// A star field frame after the fade-in: 1400 twisted dots, their move, the
// blur and the copy.
void BM_StarFieldFrame(benchmark::State& state) {
    Bench bench;
    scenes::StarFrames frames;
    scenes::StarPalette();
    const music::PlayInfoRecord info{8, 30};
    for (int i = 0; i < 400; ++i) frames.Draw(info, 8 * 64);
    for (auto _ : state) {
        frames.Draw(info, 8 * 64);
        benchmark::DoNotOptimize(core::WorkScreen[32160]);
    }
}
BENCHMARK(BM_StarFieldFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
