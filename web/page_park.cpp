#include "web/page_park.hpp"

#include <vector>

#include "platform/retrace_clock.hpp"
#include "run/parked_states.hpp"
#include "run/runner.hpp"
#include "scenes/show.hpp"
#include "web/page_bridge.hpp"
#include "web/page_outputs.hpp"

namespace qelth::web {
namespace {

// The poster: the title scene where the show's name stands in the middle.
constexpr std::int64_t PosterSample = 36 * platform::SampleRate;

// The poster, and the song's rows: where each POS:ROW is first reached, for
// the bar's moment under the pointer.
class Watch final : public platform::OfflineMachine::Observer {
  public:
    void OnRetrace(const platform::OfflineMachine::Retrace& retrace) override {
        if (rows_.empty() || retrace.position != last_) {
            last_ = retrace.position;
            rows_.push_back(static_cast<double>(retrace.sample));
            rows_.push_back(retrace.position.position);
            rows_.push_back(retrace.position.row);
        }
        if (posterTaken_ || retrace.sample < PosterSample) return;
        posterTaken_ = true;
        FrameToRgba(retrace.video, retrace.dac, rgba_);
        ReportPoster(retrace.sample, rgba_.data());
    }
    const std::vector<double>& Rows() const { return rows_; }

  private:
    bool posterTaken_ = false;
    std::vector<std::uint8_t> rgba_;
    platform::PlayPosition last_{};
    std::vector<double> rows_;  // sample, position, row, ...
};

}  // namespace

int ParkForPage(std::optional<std::uint32_t> seed) {
    const auto scenes = scenes::ShowSequence();
    // The native default pacing, as the playing show's.
    run::Description description = run::QuietDescription(scenes, "exel.s3m", {}, seed);
    run::Runner* running = nullptr;
    description.beforeScene = [&](std::size_t next) {
        const run::ParkedState state = run::ParkHere(next, running->Machine());
        ReportParked(next, scenes[next].name, state.sample, run::EncodeParkedState(state));
        return true;
    };
    run::Runner runner(std::move(description));
    running = &runner;
    Watch watch;
    runner.Observe(watch);
    const run::Outcome outcome = runner.Run();
    if (outcome.status == 0) {
        ReportRows(watch.Rows());
        const std::int64_t last = runner.Machine().Retraces();
        ReportShowEnd(last, platform::RetraceSample(last));
    }
    return outcome.status;
}

}  // namespace qelth::web
