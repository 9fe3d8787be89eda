// The cheapest mixing (every channel muted, no interpolation), used where
// the sound goes nowhere, leaves the show exactly as it is with the mixing a
// listener hears: the same play position at every retrace, the same pictures
// and colours, the same state at every scene start. Checked over the whole
// show with the build's song.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/driver.hpp"
#include "music/midas.hpp"
#include "music/play_info.hpp"
#include "platform/frame_hash.hpp"
#include "platform/offline_machine.hpp"
#include "scenes/show.hpp"
#include "scenes/triangle_filler.hpp"
#include "scenes/tunnel.hpp"
#include "scenes/wave_scope.hpp"

namespace qelth::testing {
namespace {

using music::midas::MixingQuality;

class RetraceLines final : public platform::OfflineMachine::Observer {
  public:
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        lines.push_back(platform::FrameHashLine(retrace));
    }
    void OnAudio(std::span<const std::int16_t> interleaved) override {
        for (std::int16_t sample : interleaved) soundingSamples += sample != 0;
    }
    std::vector<std::string> lines;
    std::int64_t soundingSamples = 0;
};

struct ShowRun {
    std::vector<std::string> retraces;
    std::vector<core::ShowState> sceneStarts;
    std::int64_t samples = 0;
    std::int64_t soundingSamples = 0;
};

ShowRun RunWholeShow(MixingQuality quality, platform::Pacing pacing) {
    const MixingQuality previous = music::midas::SetMixingQuality(quality);
    // The scenes' own variables live as long as the program, as the
    // original's did; each run here is a fresh program.
    scenes::DimRow = 0;
    scenes::TunnelState = {};
    scenes::CornerX = {};
    scenes::CornerY = {};
    music::PlayInfo = {};
    music::SceneStart = 0;
    std::vector<std::string> console;
    platform::OfflineMachine::Options options;
    options.pacing = pacing;
    options.seed = 1;
    options.consoleLog = &console;
    platform::OfflineMachine machine(options);
    RetraceLines lines;
    machine.AddObserver(lines);
    ShowRun run;
    {
        platform::MachineScope scope(machine);
        core::DriverOptions driver;
        driver.moduleFileName = QELTH_SONG_FILE;
        driver.beforeScene = [&](std::size_t) {
            run.sceneStarts.push_back(core::CaptureShowState());
            return true;
        };
        EXPECT_EQ(core::RunDemo(scenes::ShowSequence(), driver), 0);
    }
    music::midas::SetMixingQuality(previous);
    run.retraces = std::move(lines.lines);
    run.samples = machine.Now();
    run.soundingSamples = lines.soundingSamples;
    return run;
}

void ExpectSameState(const core::ShowState& a, const core::ShowState& b, std::size_t scene) {
    EXPECT_EQ(a.playInfo, b.playInfo) << "scene " << scene;
    EXPECT_EQ(a.song, b.song) << "scene " << scene;
    EXPECT_EQ(a.songSeconds, b.songSeconds) << "scene " << scene;
    EXPECT_EQ(a.sceneStart, b.sceneStart) << "scene " << scene;
    EXPECT_EQ(a.frameCount, b.frameCount) << "scene " << scene;
    EXPECT_EQ(a.lastFrame, b.lastFrame) << "scene " << scene;
    EXPECT_EQ(a.randomSeed, b.randomSeed) << "scene " << scene;
    EXPECT_EQ(a.palettes, b.palettes) << "scene " << scene;
    EXPECT_EQ(a.workScreen, b.workScreen) << "scene " << scene;
    EXPECT_EQ(a.auxScreen, b.auxScreen) << "scene " << scene;
    EXPECT_EQ(a.dac, b.dac) << "scene " << scene;
    EXPECT_EQ(a.video, b.video) << "scene " << scene;
}

TEST(MixingQuality, TheCheapestMixingGivesTheSameWholeShow) {
    const ShowRun heard = RunWholeShow(MixingQuality::Normal, {});
    const ShowRun cheapest = RunWholeShow(MixingQuality::Cheapest, {});
    ASSERT_EQ(heard.sceneStarts.size(), scenes::ShowSequence().size());
    ASSERT_GT(heard.retraces.size(), 19000u);  // the whole show, 4:36
    EXPECT_EQ(cheapest.samples, heard.samples);
    // The cheapest mixing mixes nothing at all.
    EXPECT_GT(heard.soundingSamples, heard.samples);
    EXPECT_EQ(cheapest.soundingSamples, 0);
    ASSERT_EQ(cheapest.retraces.size(), heard.retraces.size());
    for (std::size_t i = 0; i < heard.retraces.size(); ++i) {
        ASSERT_EQ(cheapest.retraces[i], heard.retraces[i]) << "retrace " << i + 1;
    }
    ASSERT_EQ(cheapest.sceneStarts.size(), heard.sceneStarts.size());
    for (std::size_t i = 0; i < heard.sceneStarts.size(); ++i) {
        ExpectSameState(cheapest.sceneStarts[i], heard.sceneStarts[i], i);
    }
}

}  // namespace
}  // namespace qelth::testing
