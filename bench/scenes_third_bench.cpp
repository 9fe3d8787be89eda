// Steady-state frames of the ball and triangle, credits fire, light-ray
// picture and end picture scenes, and one heat pass.
#include <benchmark/benchmark.h>

#include "bench/bench_machine.hpp"

#include "assets/pictures.hpp"
#include "core/random.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "gfx/pcx.hpp"
#include "gfx/text.hpp"
#include "gfx/vga.hpp"
#include "platform/offline_machine.hpp"
#include "scenes/ball_triangle.hpp"
#include "scenes/credits_fire.hpp"
#include "scenes/end_picture.hpp"
#include "scenes/light_ray_picture.hpp"
#include "scenes/ray_tables.hpp"

namespace {

using namespace qelth;

using Bench = bench::BenchMachine;

// A ball and triangle frame in the wave: 40 fills, 10 balls, copy and clear.
void BM_BallTriangleFrame(benchmark::State& state) {
    Bench bench;
    scenes::BallTriangleState tube;
    scenes::StartBallTriangle(tube);
    std::uint16_t frame = 0;
    auto draw = [&] {
        ++frame;
        const scenes::TurnAngles turn{static_cast<std::uint8_t>(frame / 4),
                                      static_cast<std::uint8_t>(frame / 2),
                                      static_cast<std::uint8_t>(frame)};
        scenes::DrawBallTriangleFrame(tube, turn, true);
        gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        core::ClearScreen(core::WorkScreen);
    };
    for (int i = 0; i < 300; ++i) draw();
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(bench.machine.VideoMemory()[32160]);
    }
}
BENCHMARK(BM_BallTriangleFrame)->Unit(benchmark::kMicrosecond);

// The credits, written and softened, as the fire starts on them.
void LightCredits() {
    core::ClearScreen(core::WorkScreen);
    gfx::SelectFont(6);
    gfx::DrawTextSolid(core::WorkScreen, 30, 20, "Coding");
    gfx::DrawTextSolid(core::WorkScreen, 40, 35, "Halvostin");
    gfx::DrawTextSolid(core::WorkScreen, 30, 70, "Music");
    gfx::DrawTextSolid(core::WorkScreen, 40, 85, "Quensel");
    gfx::DrawTextSolid(core::WorkScreen, 30, 120, "Graphics");
    gfx::DrawTextSolid(core::WorkScreen, 40, 135, "Fasseri");
}

// One heat pass over the field at its busiest: a few passes into the burn,
// when the smoke covers most of the upper left of the screen.
void BM_BurnStep(benchmark::State& state) {
    Bench bench;
    std::vector<std::uint8_t> start(64000);
    LightCredits();
    for (int i = 0; i < 10; ++i) scenes::BurnStep();
    std::copy_n(core::WorkScreen, 64000, start.begin());
    int passes = 0;
    for (auto _ : state) {
        if (++passes == 8) {  // keep the field hot
            state.PauseTiming();
            std::copy(start.begin(), start.end(), core::WorkScreen);
            passes = 0;
            state.ResumeTiming();
        }
        scenes::BurnStep();
        benchmark::DoNotOptimize(core::WorkScreen[32160]);
    }
}
BENCHMARK(BM_BurnStep)->Unit(benchmark::kMicrosecond);

// A shown credits fire frame: two heat passes and the copy.
void BM_CreditsFireFrame(benchmark::State& state) {
    Bench bench;
    std::vector<std::uint8_t> start(64000);
    LightCredits();
    for (int i = 0; i < 10; ++i) scenes::BurnStep();
    std::copy_n(core::WorkScreen, 64000, start.begin());
    int frames = 0;
    for (auto _ : state) {
        if (++frames == 4) {
            state.PauseTiming();
            std::copy(start.begin(), start.end(), core::WorkScreen);
            frames = 0;
            state.ResumeTiming();
        }
        scenes::BurnStep();
        scenes::BurnStep();
        gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        benchmark::DoNotOptimize(bench.machine.VideoMemory()[32160]);
    }
}
BENCHMARK(BM_CreditsFireFrame)->Unit(benchmark::kMicrosecond);

// The whole burn as the show's song times it: one order position of 538
// shown frames, two passes and a copy each, from the softened credits.
// The heat is gone after some 150 frames; per_frame is the mean.
void BM_CreditsFireWholeBurn(benchmark::State& state) {
    Bench bench;
    LightCredits();
    gfx::BlurFade(core::WorkScreen);
    std::vector<std::uint8_t> start(core::WorkScreen, core::WorkScreen + 64000);
    constexpr int Frames = 538;
    for (auto _ : state) {
        std::copy(start.begin(), start.end(), core::WorkScreen);
        for (int frame = 0; frame < Frames; ++frame) {
            scenes::BurnStep();
            scenes::BurnStep();
            gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        }
        benchmark::DoNotOptimize(bench.machine.VideoMemory()[32160]);
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreditsFireWholeBurn)->Unit(benchmark::kMillisecond);

// A light-ray picture frame of phase 1: the light placed, 128 rays over
// the letter picture, the blur, the copy and a fade step.
void BM_LightRayPictureFrame(benchmark::State& state) {
    Bench bench;
    const scenes::RayTables rays;
    scenes::ComputeLightRayFadeTargets();
    gfx::DecodePcx(0, 0, assets::LetterPicture, core::AuxScreen, 0);
    std::uint16_t frame = 0;
    for (auto _ : state) {
        const auto angle = static_cast<std::uint8_t>(++frame / 4);
        const scenes::LightSource light = scenes::PlaceLight(angle);
        scenes::LightRayPass(rays, scenes::RayVariant::LightPicture, light.x, light.y, angle);
        gfx::BlurFade(core::WorkScreen);
        gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        scenes::FadeTowards(core::FadeR, core::FadeG, core::FadeB);
        benchmark::DoNotOptimize(bench.machine.VideoMemory()[32160]);
    }
}
BENCHMARK(BM_LightRayPictureFrame)->Unit(benchmark::kMicrosecond);

// A light-ray frame of phase 2 with wobbling rays: the cloud turned and
// marked, 128 bent rays from the centre, the blur, the copy, a fade step.
void BM_LightRayCloudFrame(benchmark::State& state) {
    Bench bench;
    const scenes::RayTables rays;
    scenes::ComputeLightRayFadeTargets();
    const scenes::Cloud cloud = scenes::MakeCloud();
    scenes::CloudMarks marks;
    std::uint16_t frame = 0;
    std::uint8_t lightAngle = 0;
    for (auto _ : state) {
        ++frame;
        const scenes::CloudAngles angles{static_cast<std::uint8_t>(frame / 4),
                                         static_cast<std::uint8_t>(frame / 8),
                                         static_cast<std::uint8_t>(frame / 4)};
        scenes::MarkCloud(cloud, angles, marks);
        scenes::LightRayPass(rays, scenes::RayVariant::Wobbling, 160, 100, lightAngle);
        lightAngle = static_cast<std::uint8_t>(lightAngle + 5);
        gfx::BlurFade(core::WorkScreen);
        gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        scenes::FadeTowards(core::Fade2R, core::Fade2G, core::Fade2B);
        benchmark::DoNotOptimize(bench.machine.VideoMemory()[32160]);
    }
}
BENCHMARK(BM_LightRayCloudFrame)->Unit(benchmark::kMicrosecond);

// The light-ray pass alone, in each variant: the picture's rays from a
// moving light over the letter picture, and the cloud's straight and
// wobbling rays from the centre over a marked cloud.
void BM_LightRayPass(benchmark::State& state) {
    Bench bench;
    const scenes::RayTables rays;
    const auto variant = static_cast<scenes::RayVariant>(state.range(0));
    const bool picture = variant == scenes::RayVariant::LightPicture;
    if (picture) {
        gfx::DecodePcx(0, 0, assets::LetterPicture, core::AuxScreen, 0);
    } else {
        core::ClearScreen(core::AuxScreen);
        const scenes::Cloud cloud = scenes::MakeCloud();
        scenes::CloudMarks marks;
        scenes::MarkCloud(cloud, {40, 20, 40}, marks);
    }
    std::uint16_t frame = 0;
    for (auto _ : state) {
        const auto angle = static_cast<std::uint8_t>(++frame / 4);
        const scenes::LightSource light =
            picture ? scenes::PlaceLight(angle) : scenes::LightSource{160, 100};
        scenes::LightRayPass(rays, variant, light.x, light.y, static_cast<std::uint8_t>(5 * frame));
        benchmark::DoNotOptimize(core::WorkScreen[32160]);
    }
}
BENCHMARK(BM_LightRayPass)
    ->ArgName("variant")
    ->Arg(static_cast<int>(scenes::RayVariant::LightPicture))
    ->Arg(static_cast<int>(scenes::RayVariant::Straight))
    ->Arg(static_cast<int>(scenes::RayVariant::Wobbling))
    ->Unit(benchmark::kMicrosecond);

// The end picture's heaviest refresh: one fade step of all 256 entries.
void BM_EndPictureFadeStep(benchmark::State& state) {
    Bench bench;
    for (int i = 0; i < 256; ++i) core::PalR[i] = core::PalG[i] = core::PalB[i] = 63;
    for (auto _ : state) {
        scenes::DimPalette();
        benchmark::DoNotOptimize(core::PalR[7]);
    }
}
BENCHMARK(BM_EndPictureFadeStep)->Unit(benchmark::kMicrosecond);

}  // namespace
