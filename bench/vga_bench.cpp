// The per-frame costs every scene pays on the way to the display: the whole
// frame copy, the tunnel's copy of rows 10..199, and a full palette fade step
// (256 DAC writes).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_machine.hpp"
#include "core/shared_tables.hpp"
#include "gfx/vga.hpp"

namespace {

using namespace qelth;

void BM_CopyScreen(benchmark::State& state) {
    bench::BenchMachine bench;
    const auto offset = static_cast<std::uint16_t>(state.range(0));
    const auto count = static_cast<std::uint16_t>(state.range(1));
    for (auto _ : state) {
        gfx::CopyScreen(core::WorkScreen, offset, count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_CopyScreen)
    ->Args({0, gfx::WholeFrame})
    ->Args({gfx::BelowTopRowsOffset, gfx::BelowTopRowsCount});

// One fade step as the scenes run it: every entry of the working palette
// moved one unit towards its target, then written to the DAC.
void BM_PaletteFadeStep(benchmark::State& state) {
    bench::BenchMachine bench;
    for (int i = 0; i < 256; ++i) {
        core::PalR[i] = static_cast<std::uint8_t>(i % 64);
        core::PalG[i] = static_cast<std::uint8_t>((i * 3) % 64);
        core::PalB[i] = static_cast<std::uint8_t>((i * 7) % 64);
    }
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) {
            if (core::PalR[i] > 0) --core::PalR[i];
            if (core::PalG[i] > 0) --core::PalG[i];
            if (core::PalB[i] > 0) --core::PalB[i];
            gfx::SetDacColor(static_cast<std::uint8_t>(i), core::PalR[i], core::PalG[i],
                             core::PalB[i]);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaletteFadeStep);

}  // namespace
