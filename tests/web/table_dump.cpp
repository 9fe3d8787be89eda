// qelth_table_dump: every table the demo computes in extended precision, and
// every palette its scenes compute, as text. Built natively and for
// WebAssembly (run by node); tests/web/tables_test.mjs compares the two, so a
// table that differs is named even when no frame of a checked show shows it.
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "core/shared_tables.hpp"
#include "platform/offline_machine.hpp"
#include "scenes/ball_triangle.hpp"
#include "scenes/credits_fire.hpp"
#include "scenes/end_picture.hpp"
#include "scenes/greetings.hpp"
#include "scenes/light_ray_picture.hpp"
#include "scenes/ray_tables.hpp"
#include "scenes/star_field.hpp"
#include "scenes/title.hpp"
#include "scenes/tunnel.hpp"
#include "scenes/wave_scope.hpp"
// wireframe.hpp and ball_triangle.hpp each name a ScreenPoint of their own.
namespace qelth::scenes {
// This declaration is kept in step with the scene's definition by hand: if the function is renamed
// there, only the linker notices.
void WirePalette();
}

namespace {

using namespace qelth;

// Writes one table as one line of text. The cast gives %d the int it needs whatever the element
// type, so values 3 and 7 named chirp come out as "chirp 3 7".
template <typename Values>
void Line(const std::string& name, const Values& values) {
    std::printf("%s", name.c_str());
    for (const auto value : values) std::printf(" %d", static_cast<int>(value));
    std::printf("\n");
}

// build takes no arguments and returns nothing; its result is read from the shared core arrays.
// All nine are printed after each call, so an array that build leaves alone shows what was in it
// before, and the order of the calls in main is part of the output.
void Palettes(const char* scene, void (*build)()) {
    build();
    const std::uint8_t* const palettes[9] = {core::PalR,   core::PalG,   core::PalB,
                                             core::FadeR,  core::FadeG,  core::FadeB,
                                             core::Fade2R, core::Fade2G, core::Fade2B};
    const char* const names[9] = {"PalR",  "PalG",   "PalB",   "FadeR", "FadeG",
                                  "FadeB", "Fade2R", "Fade2G", "Fade2B"};
    for (int i = 0; i < 9; ++i) {
        // The arrays are reached through bare pointers, which carry no length, so the span has to
        // state the 256 entries.
        Line(std::string(scene) + " " + names[i], std::span<const std::uint8_t>(palettes[i], 256));
    }
}

}  // namespace

int main() {
    platform::OfflineMachine machine;
    platform::MachineScope scope(machine);
    // Not named again, but it has to be a named object: a temporary would be destroyed at the end
    // of this statement, before the tables are read.
    core::SharedTables tables;
    // %a writes the exact binary value, 0.5 as 0x1p-1, so a difference in the last bit shows; a
    // rounded decimal could hide it.
    for (int i = 0; i < 255; ++i)
        std::printf("CosTab %d %a %a\n", i, core::CosTab[i], core::SinTab[i]);

    const scenes::RayTables rays;
    // Rays are numbered from 1, so the last one is RayCount itself.
    for (int r = 1; r <= scenes::RayCount; ++r) {
        Line("RayX " + std::to_string(r), rays.RayX(r));
        Line("RayY " + std::to_string(r), rays.RayY(r));
    }
    const scenes::WaveTables waves = scenes::BuildWaveTables();
    Line("wave1", waves.wave1);
    Line("wave2", waves.wave2);
    Line("wave3", waves.wave3);
    const std::unique_ptr<scenes::TunnelTables> tunnel = scenes::BuildTunnelTables();
    Line("chirp", tunnel->chirp);
    Line("warp", tunnel->warp);
    // The rows share one name, so only their order tells them apart; the same holds for the blob
    // paths below.
    for (const auto& row : scenes::BuildBallShade()) Line("ballshade", row);
    auto blobs = std::make_unique<scenes::BlobTables>();
    scenes::BuildBlobTables(*blobs);
    Line("blobshape", blobs->shape);
    for (const auto& path : blobs->paths) {
        Line("blobx", path.x);
        Line("bloby", path.y);
    }

    Palettes("title", scenes::TitlePalette);
    Palettes("wireframe", scenes::WirePalette);
    Palettes("wavescope", scenes::WaveScopePalette);
    Palettes("greetings", scenes::GreetingsPalette);
    Palettes("tunnel", scenes::TunnelPalette);
    Palettes("starfield", scenes::StarPalette);
    Palettes("lightray", scenes::ComputeLightRayFadeTargets);
    Palettes("fire", scenes::CreditsPalette);
    Palettes("end", scenes::DimPalette);
    return 0;
}
