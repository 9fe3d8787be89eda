// When a picture is seen and a sound heard, as the window and its sound
// output reckon them: the moment of a present's picture, the typical time
// presents take, the sample a PulseAudio stream is heard at, and renderers
// whose vsync SDL only simulates.
#include "live/timing/present_timing.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "live/simulated_vsync.hpp"
#include "live/timing/stream_heard.hpp"

namespace qelth::testing {
namespace {

TEST(PresentTiming, APictureIsSeenWhenTheServerDrewIt) {
    struct Case {
        const char* what;
        std::optional<double> drawn;
        double expected;
    };
    // A present called at 1.000 s that returned at 1.008 s.
    const std::vector<Case> cases = {
        {"drawn within the present", 1.002, 1.002},
        {"no report: as the present returned", std::nullopt, 1.008},
        {"a report stamped before the call is not this present's", 0.990, 1.000},
        {"a report after the return: the return", 1.020, 1.008},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(live::SeenMoment(1.000, 1.008, c.drawn), c.expected) << c.what;
    }
}

// The typical time moves a step a present: a stall now and then leaves it
// where the ordinary presents are, and a lasting change is followed.
TEST(PresentTiming, TheTypicalPresentTimeIgnoresStalls) {
    live::PresentTime time;
    EXPECT_EQ(time.Typical(), 0.0);
    time.Add(0.002);
    EXPECT_DOUBLE_EQ(time.Typical(), 0.002);
    for (int k = 0; k < 300; ++k) time.Add(k % 10 == 0 ? 0.008 : 0.002);
    EXPECT_NEAR(time.Typical(), 0.002, 2 * live::PresentTime::StepSeconds);
    for (int k = 0; k < 300; ++k) time.Add(0.004);
    EXPECT_NEAR(time.Typical(), 0.004, 1e-9);
}

TEST(StreamHeard, ASinkWithoutADeviceIsHeardAsItTakesTheSound) {
    struct Case {
        const char* what;
        bool hardware;
        const char* deviceClass;
        bool heardAsTaken;
    };
    const std::vector<Case> sinks = {
        {"a null sink", false, "abstract", true},
        {"a sound card", true, "sound", false},
        {"a sink over another one (a filter)", false, "filter", false},
        {"a sink that names no class", false, "", false},
    };
    for (const Case& c : sinks) {
        EXPECT_EQ(live::HeardAsTaken(c.hardware, c.deviceClass), c.heardAsTaken) << c.what;
    }
    struct Sample {
        const char* what;
        std::uint64_t playedUsec;
        std::uint64_t sinkUsec;
        bool heardAsTaken;
        std::int64_t handed;
        std::int64_t expected;
    };
    const std::vector<Sample> samples = {
        {"a device: the playback time", 1'000'000, 2500, false, 96'000, 48'000},
        {"no device: a sink latency later", 1'000'000, 2500, true, 96'000, 48'120},
        {"partial samples round down", 20, 0, false, 96'000, 0},
        {"never beyond what was handed", 1'000'000, 2500, true, 48'100, 48'100},
        {"a long show", 3'600'000'000, 0, false, 1LL << 40, 172'800'000},
    };
    for (const Sample& c : samples) {
        EXPECT_EQ(live::StreamHeardSample(c.playedUsec, c.sinkUsec, c.heardAsTaken, c.handed),
                  c.expected)
            << c.what;
    }
}

TEST(SimulatedVsync, SdlOnlySimulatesTheWindowSurfacesVsync) {
    const auto info = [](const char* name, Uint32 flags) {
        SDL_RendererInfo result{};
        result.name = name;
        result.flags = flags;
        return result;
    };
    EXPECT_TRUE(live::VsyncIsSimulated(info("software", SDL_RENDERER_PRESENTVSYNC)));
    EXPECT_FALSE(live::VsyncIsSimulated(info("software", SDL_RENDERER_SOFTWARE)));
    EXPECT_FALSE(live::VsyncIsSimulated(info("direct3d11", SDL_RENDERER_PRESENTVSYNC)));
    // A real one: the software renderer SDL makes for the dummy video driver.
    const char* before = std::getenv("SDL_VIDEODRIVER");
    const std::optional<std::string> driver =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 64, 48, 0);
    ASSERT_NE(window, nullptr);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    ASSERT_NE(renderer, nullptr);
    SDL_RendererInfo made{};
    SDL_GetRendererInfo(renderer, &made);
    EXPECT_TRUE(live::VsyncIsSimulated(made)) << made.name;
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (driver) {
        setenv("SDL_VIDEODRIVER", driver->c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
}

}  // namespace
}  // namespace qelth::testing
