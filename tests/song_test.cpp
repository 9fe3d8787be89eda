// The project's own exel.s3m, as the build writes it from the score: a valid
// S3M the player loads, shaped to the show's scenes (36 orders of 64 rows,
// every row played in order at one steady pace, four to five minutes), loud
// enough in every pattern and never clipping, and composed the same way on
// every run.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "music/module_player.hpp"
#include "tools/compose/score.hpp"

namespace qelth::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int Orders = 36;
constexpr int Rows = 64;
constexpr int Rate = 48000;
constexpr double RowSeconds = 2.5 * 6 / 125;  // speed 6 at tempo 125
constexpr std::size_t Chunk = 48;             // 1 ms of audio per read

std::string ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes ReadBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One pass through the whole song as the show's player renders it (same
// rate, interpolation and separation), noting where each row begins and the
// level of every order position.
struct Playthrough {
    std::map<std::pair<int, int>, double> rowStart;  // (order, row) -> seconds
    std::array<double, Orders> sumSquares{};
    std::array<std::size_t, Orders> frames{};
    std::array<double, Orders> peak{};
    std::vector<float> left;                  // the whole left channel, for onset checks
    std::vector<std::pair<int, int>> visits;  // (order, row) in the order first reached
    double duration = 0.0;
    std::string log;
    std::pair<int, int> afterEnd{-1, -1};
};

Playthrough Play(const Bytes& bytes) {
    Playthrough result;
    std::ostringstream log;
    openmpt::module module(bytes, log);
    result.log = log.str();
    module.ctl_set_integer("dither", 0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 4);
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
    module.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
    result.duration = module.get_duration_seconds();
    std::vector<float> buffer(2 * Chunk);
    std::size_t rendered = 0;
    std::pair<int, int> last{-1, -1};
    for (;;) {
        const std::pair<int, int> at{module.get_current_order(), module.get_current_row()};
        // The end of the song reads as order 0 again for its last frames.
        if (rendered > 0 && at == std::pair<int, int>{0, 0} && last != at) break;
        const std::size_t got = module.read_interleaved_stereo(Rate, Chunk, buffer.data());
        if (got == 0) break;
        if (at != last) {
            result.visits.push_back(at);
            result.rowStart.emplace(at, static_cast<double>(rendered) / Rate);
            last = at;
        }
        const int order = std::clamp(at.first, 0, Orders - 1);
        for (std::size_t i = 0; i < 2 * got; ++i) {
            const double s = buffer[i];
            result.sumSquares[order] += s * s;
            result.peak[order] = std::max(result.peak[order], std::abs(s));
        }
        for (std::size_t i = 0; i < got; ++i) result.left.push_back(buffer[2 * i]);
        result.frames[order] += got;
        rendered += got;
    }
    // With endless repeat, as the show plays it, the song starts again.
    module.set_repeat_count(-1);
    module.set_position_order_row(Orders - 1, Rows - 1);
    std::vector<float> tail(2 * Rate);
    module.read_interleaved_stereo(Rate, Rate / 2, tail.data());
    result.afterEnd = {module.get_current_order(), module.get_current_row()};
    return result;
}

class Song : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bytes_ = new Bytes(ReadBytes(QELTH_SONG_FILE));
        if (!bytes_->empty()) play_ = new Playthrough(Play(*bytes_));
    }
    static void TearDownTestSuite() {
        delete play_;
        delete bytes_;
        play_ = nullptr;
        bytes_ = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(bytes_->empty()) << QELTH_SONG_FILE << " is missing"; }

    static Bytes* bytes_;
    static Playthrough* play_;
};
Bytes* Song::bytes_ = nullptr;
Playthrough* Song::play_ = nullptr;

TEST_F(Song, LoadsAsS3mWithinTheShowsLimits) {
    std::ostringstream log;
    openmpt::module module(*bytes_, log);
    EXPECT_EQ(log.str(), "") << "the loader complained";
    EXPECT_EQ(module.get_metadata("type"), "s3m");
    EXPECT_EQ(module.get_metadata("title"), "exel");
    EXPECT_LE(module.get_num_channels(), 16);
    EXPECT_LE(music::S3mChannelCount(*bytes_), 16);
    int orders = 0;
    while (orders < module.get_num_orders() &&
           module.get_order_pattern(orders) < module.get_num_patterns()) {
        EXPECT_EQ(module.get_pattern_num_rows(module.get_order_pattern(orders)), Rows)
            << "order " << orders;
        ++orders;
    }
    EXPECT_GE(orders, Orders);
    EXPECT_GE(module.get_duration_seconds(), 240.0);
    EXPECT_LE(module.get_duration_seconds(), 300.0);
}

TEST_F(Song, PlaysEveryRowOfEveryOrderInTurnAtOnePace) {
    ASSERT_EQ(play_->visits.size(), static_cast<std::size_t>(Orders * Rows));
    for (int i = 0; i < Orders * Rows; ++i) {
        const std::pair<int, int> expected{i / Rows, i % Rows};
        ASSERT_EQ(play_->visits[i], expected) << "visit " << i << ": a jump, break or repeat";
        EXPECT_NEAR(play_->rowStart.at(expected), i * RowSeconds, 0.002)
            << "order " << i / Rows << " row " << i % Rows;
    }
    EXPECT_NEAR(play_->duration, Orders * Rows * RowSeconds, 0.01);
    // The show's player repeats forever: after the last order comes order 0.
    EXPECT_EQ(play_->afterEnd.first, 0);
}

// Where the scenes start and end, with every row seen: the song must be
// there at the time its structure promises.
struct Mark {
    const char* scene;
    int order;
    int row;
};

void PrintTo(const Mark& m, std::ostream* os) {
    *os << "at " << m.order << ':' << m.row;
}

class SongSceneMarks : public Song, public ::testing::WithParamInterface<Mark> {};

TEST_P(SongSceneMarks, ReachedOnTime) {
    const Mark& mark = GetParam();
    const auto at = play_->rowStart.find({mark.order, mark.row});
    ASSERT_NE(at, play_->rowStart.end()) << mark.scene;
    EXPECT_NEAR(at->second, (mark.order * Rows + mark.row) * RowSeconds, 0.002) << mark.scene;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SongSceneMarks,
    ::testing::Values(Mark{"TitleTexts", 2, 0}, Mark{"TitleFadeOut", 5, 0}, Mark{"TitleEnd", 5, 62},
                      Mark{"WireframeEnd", 9, 62}, Mark{"WaveScopeStart", 10, 0},
                      Mark{"WaveScopeEnd", 11, 62}, Mark{"GreetingsStart", 12, 0},
                      Mark{"GreetingsEnd", 15, 62}, Mark{"TunnelEnd", 17, 60},
                      Mark{"StarFieldStart", 18, 0}, Mark{"StarFieldFade", 21, 9},
                      Mark{"StarFieldEnd", 21, 55}, Mark{"LightRayFlashes", 24, 0},
                      Mark{"BallTriangleStart", 28, 0}, Mark{"BallTriangleWave", 30, 0},
                      Mark{"CreditsBurn", 33, 0}, Mark{"EndPicture", 34, 0},
                      Mark{"EndPictureEnd", 35, 59}),
    [](const ::testing::TestParamInfo<Mark>& test) { return std::string(test.param.scene); });

TEST_F(Song, NeverClipsAndNoPatternIsSilent) {
    for (int order = 0; order < Orders; ++order) {
        ASSERT_GT(play_->frames[order], 0u) << "order " << order;
        const double rms =
            std::sqrt(play_->sumSquares[order] / (2.0 * static_cast<double>(play_->frames[order])));
        EXPECT_LT(play_->peak[order], 0.95) << "order " << order << " comes close to full scale";
        EXPECT_GT(rms, 0.02) << "order " << order << " is nearly silent";
    }
}

// The louder scenes are louder: the drive of the wireframe and the light-ray
// flashes stand above the quiet start of the title and the breakdown fade.
TEST_F(Song, DynamicsFollowTheScenes) {
    auto rms = [&](int order) {
        return std::sqrt(play_->sumSquares[order] /
                         (2.0 * static_cast<double>(play_->frames[order])));
    };
    EXPECT_LT(rms(0), 0.5 * rms(6)) << "the title starts quietly";
    EXPECT_LT(rms(11), rms(10)) << "the wave scope's second pattern fades";
    EXPECT_LT(rms(35), rms(34)) << "the end fades";
    EXPECT_GT(rms(24), rms(22)) << "the light rays' flashes come after a build-up";
}

// The white flashes of the wireframe scene (rows 0, 16, 32, 48 of 6..9) and
// the light-ray scene's pattern flashes (row 0 of 24..27) fall on hits: the
// first 50 ms of those rows are clearly louder than the other beats of the
// same pattern.
TEST_F(Song, FlashRowsCarryStrongHits) {
    auto onset = [&](int order, int row) {
        const auto start = static_cast<std::size_t>(play_->rowStart.at({order, row}) * Rate);
        const std::size_t window = Rate / 20;
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i) sum += play_->left[i] * play_->left[i];
        return std::sqrt(sum / static_cast<double>(window));
    };
    auto otherBeats = [&](int order) {
        double sum = 0.0;
        int count = 0;
        for (int row = 4; row < Rows; row += 4) {
            if (row % 16 == 0) continue;
            sum += onset(order, row);
            ++count;
        }
        return sum / count;
    };
    for (int order = 6; order <= 9; ++order) {
        for (int row : {0, 16, 32, 48}) {
            EXPECT_GT(onset(order, row), 1.25 * otherBeats(order))
                << "order " << order << " row " << row;
        }
    }
    for (int order = 24; order <= 27; ++order) {
        EXPECT_GT(onset(order, 0), 1.25 * otherBeats(order)) << "order " << order << " row 0";
    }
}

TEST_F(Song, BuildWritesWhatTheScoreComposesAndComposingIsRepeatable) {
    const std::string score = ReadText(QELTH_SCORE_FILE);
    ASSERT_FALSE(score.empty());
    const Bytes first = tools::compose::ComposeSong(score);
    const Bytes second = tools::compose::ComposeSong(score);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, *bytes_) << "the build's exel.s3m is not the score's";
}

}  // namespace
}  // namespace qelth::testing
