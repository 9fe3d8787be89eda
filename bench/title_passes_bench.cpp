// The title frame's passes one at a time, on the field and the marks of a
// frame in the scene's steady state (2500 particles at shift 6).
#include <benchmark/benchmark.h>

#include "bench/bench_machine.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/frame_clock.hpp"
#include "core/shared_tables.hpp"
#include "scenes/particles.hpp"
#include "scenes/ray_tables.hpp"
#include "scenes/title.hpp"

namespace {

using namespace qelth;

using Bench = bench::BenchMachine;

// The title's own field after 400 frames.
std::unique_ptr<scenes::ParticleField> SteadyField() {
    scenes::TitleFrames frames;
    const music::PlayInfoRecord info{3, 20};
    for (std::uint16_t frame = 1; frame <= 400; ++frame) {
        core::FrameCount.store(frame);
        frames.Draw(info);
    }
    return std::make_unique<scenes::ParticleField>(frames.Field());
}

void BM_TitleProjectRigid(benchmark::State& state) {
    Bench bench;
    auto field = SteadyField();
    for (auto _ : state) {
        ++field->PartAngle;
        scenes::ProjectRigid(*field);
        benchmark::DoNotOptimize(field->ProjX[1234]);
    }
}
BENCHMARK(BM_TitleProjectRigid)->Unit(benchmark::kMicrosecond);

void BM_TitleDrawPlusMarks(benchmark::State& state) {
    Bench bench;
    auto field = SteadyField();
    scenes::ProjectRigid(*field);
    for (auto _ : state) {
        scenes::DrawPlusMarks(*field, core::AuxScreen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TitleDrawPlusMarks)->Unit(benchmark::kMicrosecond);

void BM_TitleMoveParticles(benchmark::State& state) {
    Bench bench;
    auto field = SteadyField();
    for (auto _ : state) {
        scenes::MoveParticles(*field, 250);
        benchmark::DoNotOptimize(field->PartZ[1234]);
    }
}
BENCHMARK(BM_TitleMoveParticles)->Unit(benchmark::kMicrosecond);

// The rays over the marks of sixteen steady frames in turn (a cast whose
// branches could learn one frame would look faster than the scene runs it),
// into a separate frame as the scene casts them.
void BM_TitleRayCast(benchmark::State& state) {
    Bench bench;
    auto field = SteadyField();
    constexpr int Maps = 16;
    std::vector<std::vector<std::uint8_t>> maps;
    for (int m = 0; m < Maps; ++m) {
        core::ClearScreen(core::AuxScreen);
        field->PartAngle = static_cast<std::uint8_t>(field->PartAngle + 1);
        scenes::ProjectRigid(*field);
        scenes::DrawPlusMarks(*field, core::AuxScreen);
        scenes::MoveParticles(*field, 250);
        maps.emplace_back(core::AuxScreen, core::AuxScreen + core::FrameBytes);
    }
    const scenes::RayTables rays;
    scenes::LightRays light(rays);
    int m = 0;
    for (auto _ : state) {
        std::copy(maps[m].begin(), maps[m].end(), core::AuxScreen);
        m = (m + 1) % Maps;
        light.Cast(core::AuxScreen, core::WorkScreen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TitleRayCast)->Unit(benchmark::kMicrosecond);

}  // namespace
