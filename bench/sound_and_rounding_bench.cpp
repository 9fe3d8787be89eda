// The costs behind a headless run besides the scenes: rendering the song
// with the mixing a listener hears and with the cheapest one (which runs
// where the sound goes nowhere), and the two conversions the scenes make
// most often, each beside the C library's form it replaces on x86-64.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/real48.hpp"
#include "core/round.hpp"
#include "music/midas.hpp"
#include "music/module_player.hpp"

namespace qelth::bench {
namespace {

using music::midas::MixingQuality;

// Ten seconds of the song in the offline machine's typical pieces (one
// millisecond of polling each); range(0) 0: Normal, 1: Cheapest.
void BM_SongRender(benchmark::State& state) {
    const auto quality = state.range(0) == 0 ? MixingQuality::Normal : MixingQuality::Cheapest;
    const MixingQuality previous = music::midas::SetMixingQuality(quality);
    music::midas::ModuleHandle module = nullptr;
    if (music::midas::LoadModule(QELTH_SONG_FILE, module) != music::midas::Ok) {
        state.SkipWithError("the song did not load");
        return;
    }
    music::midas::SetMixingQuality(previous);
    module->Start();
    constexpr std::size_t Piece = 48;
    constexpr int Pieces = 10 * 1000;
    std::vector<std::int16_t> buffer(2 * Piece);
    for (auto _ : state) {
        for (int i = 0; i < Pieces; ++i) module->Render(buffer.data(), Piece);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["song_s_per_s"] = benchmark::Counter(
        10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    music::midas::FreeModule(module);
}
BENCHMARK(BM_SongRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reals of the kinds the scenes convert: products of table values and
// coordinates, with fractions of every size.
std::vector<long double> SceneReals() {
    std::vector<long double> values(4096);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::sin(static_cast<long double>(i) * 0.37L) * 317.0L + i % 7 * 0.5L;
    }
    return values;
}

template <std::int32_t (*Convert)(long double)>
void BM_Round(benchmark::State& state) {
    const std::vector<long double> values = SceneReals();
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (long double value : values) sum += Convert(value);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_Round<core::Round>)->Name("BM_Round");
BENCHMARK(BM_Round<core::RoundPortable>)->Name("BM_RoundLibrary");

template <double (*Convert)(long double)>
void BM_RoundToReal48(benchmark::State& state) {
    const std::vector<long double> values = SceneReals();
    for (auto _ : state) {
        double sum = 0;
        for (long double value : values) sum += Convert(value);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_RoundToReal48<core::RoundToReal48>)->Name("BM_RoundToReal48");
BENCHMARK(BM_RoundToReal48<core::RoundToReal48Portable>)->Name("BM_RoundToReal48Library");

}  // namespace
}  // namespace qelth::bench
