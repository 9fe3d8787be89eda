// Decoding the two linked pictures as the light-ray and end scenes do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "assets/pictures.hpp"
#include "gfx/pcx.hpp"
#include "platform/machine.hpp"
#include "platform/offline_machine.hpp"

namespace {

using namespace qelth;

void BM_DecodeLetterPicture(benchmark::State& state) {
    std::vector<std::uint8_t> frame(64000, 0);
    for (auto _ : state) {
        gfx::DecodePcx(0, 0, assets::LetterPicture, frame.data(), 0);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(assets::LetterPicture.size()));
}
BENCHMARK(BM_DecodeLetterPicture);

// The end scene's call: the logo and its palette into the DAC.
void BM_DecodeLogoWithPalette(benchmark::State& state) {
    platform::OfflineMachine machine;
    platform::MachineScope scope(machine);
    std::vector<std::uint8_t> frame(64000, 0);
    for (auto _ : state) {
        gfx::DecodePcx(0, 0, assets::LogoPicture, frame.data(), 1);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(assets::LogoPicture.size()));
}
BENCHMARK(BM_DecodeLogoWithPalette);

}  // namespace
