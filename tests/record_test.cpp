// Recording the show: frames at the retrace rate or resampled to another,
// the machine's own sound cut to the length of the frames, temporary files
// that only become the target when complete, and the MP4 as ffprobe reads it.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/export/record.hpp"
#include "app/export/record_chunks.hpp"
#include "app/options.hpp"
#include "media/child_process.hpp"
#include "media/chunk_join.hpp"
#include "media/frame_feeder.hpp"
#include "media/png_image.hpp"
#include "media/video_encoder.hpp"
#include "platform/frame_rgb.hpp"
#include "platform/retrace_clock.hpp"
#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

extern char** environ;

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;
using platform::DacColor;
using platform::RetraceSample;

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The RGB pixel at (0, 0) of a PNG file.
std::array<int, 3> FirstPixel(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {-1, -1, -1};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {-1, -1, -1};
    return {pixels[0], pixels[1], pixels[2]};
}

// Retrace n shown as DAC entry 0: red n % 64, green n / 64.
DacColor Code(std::int64_t n) {
    return {static_cast<std::uint8_t>(n % 64), static_cast<std::uint8_t>(n / 64), 0};
}

// A song whose sound is a count of the frames it has rendered, so a test can
// tell every stretch of the WAV apart.
class CountingSong final : public platform::SongSource {
  public:
    void Render(std::int16_t* interleaved, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i, ++rendered_) {
            interleaved[2 * i] = static_cast<std::int16_t>(rendered_ & 0x7FFF);
            interleaved[2 * i + 1] = static_cast<std::int16_t>(-(rendered_ & 0x7FFF));
        }
    }
    platform::PlayPosition Position() const override { return {}; }

  private:
    std::int64_t rendered_ = 0;
};

// An offline machine whose picture changes at every retrace, recorded.
struct Recording {
    explicit Recording(app::Options options) : options_(std::move(options)) {}

    // Records `retraces` retraces plus `extra` samples; false when the
    // exporter could not be opened.
    bool Run(std::int64_t retraces, std::int64_t extra, std::string& error) {
        machine_.SetDac(0, Code(0));
        machine_.AttachSong(&song_);
        auto exporter = app::Recording::Open(options_, machine_, error);
        if (!exporter) return false;
        machine_.AddObserver(*exporter);
        exporter->Begin({});
        for (std::int64_t n = 1; n <= retraces; ++n) {
            machine_.SetDac(0, Code(n));
            machine_.AdvanceTo(RetraceSample(n));
        }
        machine_.AdvanceTo(machine_.Now() + extra);
        frames = exporter->Frames();
        return exporter->Finish(error);
    }

    std::int64_t frames = 0;

  private:
    app::Options options_;
    platform::OfflineMachine machine_;
    CountingSong song_;
};

TEST(Recording, EachFrameShowsTheRetraceNearestToItsTime) {
    struct Case {
        app::Rate rate;
        std::vector<std::pair<std::int64_t, std::int64_t>> frameToRetrace;
        std::int64_t frames;  // after 100 retraces
    };
    const Case cases[] = {
        // Every retrace is a frame, frame 0 the picture at time 0.
        {{70086, 1000}, {{0, 0}, {1, 1}, {50, 50}, {100, 100}}, 101},
        // 60 a second: frame 6 at 0.1 s is nearest retrace 7 (0.0999 s).
        {{60, 1}, {{0, 0}, {1, 1}, {5, 6}, {6, 7}, {7, 8}, {85, 99}, {86, 100}}, 87},
        // Half the rate: every other retrace.
        {{35043, 1000}, {{0, 0}, {1, 2}, {50, 100}}, 51},
        // 24 a second: 70.086 / 24 = 2.92 retraces a frame.
        {{24, 1}, {{1, 3}, {2, 6}, {3, 9}, {12, 35}, {34, 99}}, 35},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        app::Options options;
        options.framesDir = (folder.Path() / "frames").string();
        options.recordRate = c.rate;
        Recording recording(options);
        std::string error;
        ASSERT_TRUE(recording.Run(100, 0, error)) << error;
        EXPECT_EQ(recording.frames, c.frames) << c.rate.numerator;
        EXPECT_EQ(FolderNames(options.framesDir).size(), static_cast<std::size_t>(c.frames));
        for (const auto& [frame, retrace] : c.frameToRetrace) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
            const DacColor code = Code(retrace);
            const std::array<int, 3> expected = {platform::ExpandDacComponent(code.red),
                                                 platform::ExpandDacComponent(code.green), 0};
            EXPECT_EQ(FirstPixel(fs::path(options.framesDir) / name), expected)
                << c.rate.numerator << "/" << c.rate.denominator << " frame " << frame;
        }
    }
}

TEST(Recording, TheSoundIsTheMachinesRenderCutOrPaddedToTheFrames) {
    struct Case {
        const char* name;
        app::Rate rate;
        std::int64_t extraSamples;  // rendered after the last retrace
    };
    const Case cases[] = {
        {"more sound than frames", {70086, 1000}, 5000},
        {"sound ends at the last retrace", {70086, 1000}, 0},
        {"60 a second", {60, 1}, 3000},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        app::Options options;
        options.recordWav = (folder.Path() / "sound.wav").string();
        options.recordRate = c.rate;
        Recording recording(options);
        std::string error;
        ASSERT_TRUE(recording.Run(140, c.extraSamples, error)) << error;
        const std::string wav = ReadText(options.recordWav);
        ASSERT_GE(wav.size(), 44u) << c.name;
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(wav.substr(36, 4), "data");
        // Exactly frames / rate seconds at 48000 a second, to the sample.
        const double seconds = static_cast<double>(recording.frames) *
                               static_cast<double>(c.rate.denominator) /
                               static_cast<double>(c.rate.numerator);
        const auto soundFrames = static_cast<std::int64_t>(std::llround(seconds * 48000));
        ASSERT_EQ(static_cast<std::int64_t>(wav.size()), 44 + 4 * soundFrames) << c.name;
        std::uint32_t dataBytes = 0;
        std::memcpy(&dataBytes, wav.data() + 40, 4);
        EXPECT_EQ(dataBytes, 4 * soundFrames);
        // The machine's render, sample for sample, then silence if short.
        const std::int64_t rendered = RetraceSample(140) + c.extraSamples;
        for (std::int64_t i :
             {std::int64_t{0}, std::int64_t{1}, soundFrames / 2, soundFrames - 1}) {
            std::int16_t left = 0;
            std::memcpy(&left, wav.data() + 44 + 4 * i, 2);
            EXPECT_EQ(left, i < rendered ? static_cast<std::int16_t>(i & 0x7FFF) : 0)
                << c.name << " sample " << i;
        }
    }
}

TEST(Recording, UnwritableTargetsAreRefusedBeforeAnyWork) {
    TempFolder folder;
    fs::create_directory(folder.Path() / "taken");
    WriteBytes(folder.Path() / "file", {1, 2, 3});
    struct Case {
        const char* name;
        app::Options options;
        const char* errorContains;
    };
    auto with = [](std::string app::Options::*field, fs::path target) {
        app::Options options;
        options.*field = target.string();
        return options;
    };
    const Case cases[] = {
        {"no such folder", with(&app::Options::recordWav, folder.Path() / "no" / "a.wav"),
         "cannot write"},
        {"a folder", with(&app::Options::recordWav, folder.Path() / "taken"), "it is a folder"},
        {"frames into a file", with(&app::Options::framesDir, folder.Path() / "file"),
         "cannot write frames"},
    };
    for (const Case& c : cases) {
        platform::OfflineMachine machine;
        std::string error;
        EXPECT_EQ(app::Recording::Open(c.options, machine, error), nullptr) << c.name;
        EXPECT_NE(error.find(c.errorContains), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(machine.Now(), 0) << c.name;
    }
    EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"file", "taken"}));
}

TEST(Recording, TheTargetAppearsOnlyWhenComplete) {
    TempFolder folder;
    app::Options options;
    options.recordWav = (folder.Path() / "sound.wav").string();
    platform::OfflineMachine machine;
    {
        std::string error;
        auto exporter = app::Recording::Open(options, machine, error);
        ASSERT_NE(exporter, nullptr) << error;
        machine.AddObserver(*exporter);
        exporter->Begin({});
        machine.AdvanceTo(RetraceSample(10));
        // While it runs, only a hidden temporary file is there.
        const std::vector<std::string> names = FolderNames(folder.Path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind(".sound.wav.qelth-", 0), 0u) << names[0];
        // An export that is never finished (a failure, an interrupt) goes
        // without leaving anything.
    }
    EXPECT_TRUE(FolderNames(folder.Path()).empty());
}

TEST(FrameScaler, SourcePixelsBecomeWholeSharpBlocks) {
    struct Case {
        int width, height;
        std::vector<int> columnBlocks;  // the block sizes that may occur
        std::vector<int> rowBlocks;
    };
    const Case cases[] = {
        {1280, 960, {4}, {4, 6}},  // 4 x 4.8
        {1600, 1200, {5}, {6}},    // whole numbers: the same block everywhere
        {1440, 1080, {4, 6}, {4, 6}}, {640, 400, {2}, {2}}, {320, 200, {1}, {1}},
    };
    for (const Case& c : cases) {
        media::FrameScaler scaler(c.width, c.height);
        auto check = [&](int size, int source, auto map, const std::vector<int>& allowed,
                         const char* axis) {
            std::vector<int> counts(static_cast<std::size_t>(source), 0);
            for (int i = 0; i < size; ++i) {
                const int from = map(i);
                ASSERT_TRUE(from >= 0 && from < source) << axis << " " << i;
                if (i > 0) {
                    ASSERT_GE(from, map(i - 1)) << axis << " " << i;
                }
                ++counts[static_cast<std::size_t>(from)];
            }
            for (int s = 0; s < source; ++s) {
                const int n = counts[static_cast<std::size_t>(s)];
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), n), allowed.end())
                    << c.width << "x" << c.height << " " << axis << " " << s << " has " << n;
            }
        };
        check(
            c.width, 320, [&](int x) { return scaler.SourceColumn(x); }, c.columnBlocks, "column");
        check(
            c.height, 200, [&](int y) { return scaler.SourceRow(y); }, c.rowBlocks, "row");
        EXPECT_EQ(scaler.PictureBytes(), static_cast<std::size_t>(c.width * c.height * 3 / 2));
    }
}

TEST(FrameScaler, ColoursAreBt709LimitedRangeAndChromaStaysInItsBlock) {
    struct Case {
        DacColor dac;
        media::Yuv yuv;
    };
    const Case colours[] = {
        {{0, 0, 0}, {16, 128, 128}}, {{63, 63, 63}, {235, 128, 128}}, {{63, 0, 0}, {63, 102, 240}},
        {{0, 63, 0}, {173, 42, 26}}, {{0, 0, 63}, {32, 240, 118}},
    };
    for (const Case& c : colours) {
        const media::Yuv got = media::RgbToYuv709(platform::ExpandDacComponent(c.dac.red),
                                                  platform::ExpandDacComponent(c.dac.green),
                                                  platform::ExpandDacComponent(c.dac.blue));
        EXPECT_EQ(std::tie(got.y, got.cb, got.cr), std::tie(c.yuv.y, c.yuv.cb, c.yuv.cr))
            << int(c.dac.red) << "," << int(c.dac.green) << "," << int(c.dac.blue);
    }
    // A checkerboard of red and blue pixels: at 1280 x 960 every chroma
    // sample lies inside one source pixel, so none is a mix of the two.
    platform::DacTable dac{};
    dac[1] = {63, 0, 0};
    dac[2] = {0, 0, 63};
    std::vector<std::uint8_t> frame(platform::FrameBytes);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x)
            frame[y * 320 + x] = static_cast<std::uint8_t>(1 + (x + y) % 2);
    }
    media::FrameScaler scaler(1280, 960);
    std::vector<std::uint8_t> picture(scaler.PictureBytes());
    scaler.ToYuv420(frame.data(), dac, picture.data());
    const std::uint8_t* cb = picture.data() + 1280 * 960;
    const std::uint8_t* cr = cb + 640 * 480;
    for (int cy = 0; cy < 480; ++cy) {
        for (int cx = 0; cx < 640; ++cx) {
            const int source = frame[scaler.SourceRow(2 * cy) * 320 + scaler.SourceColumn(2 * cx)];
            const bool red = source == 1;
            ASSERT_EQ(cb[cy * 640 + cx], red ? 102 : 240) << cx << "," << cy;
            ASSERT_EQ(cr[cy * 640 + cx], red ? 240 : 118) << cx << "," << cy;
        }
    }
    for (int y = 0; y < 960; y += 7) {
        for (int x = 0; x < 1280; x += 3) {
            const int source = frame[scaler.SourceRow(y) * 320 + scaler.SourceColumn(x)];
            ASSERT_EQ(picture[y * 1280 + x], source == 1 ? 63 : 32) << x << "," << y;
        }
    }
}

// The 4:2:0 picture straight from its definition: every output pixel its
// source pixel's colour, every chroma sample the rounded mean of its 2 x 2.
std::vector<std::uint8_t> PlainYuv420(const media::FrameScaler& scaler,
                                      const std::vector<std::uint8_t>& frame,
                                      const platform::DacTable& dac) {
    const int w = scaler.Width();
    const int h = scaler.Height();
    std::array<media::Yuv, 256> colours{};
    for (std::size_t i = 0; i < 256; ++i) {
        colours[i] = media::RgbToYuv709(platform::ExpandDacComponent(dac[i].red),
                                        platform::ExpandDacComponent(dac[i].green),
                                        platform::ExpandDacComponent(dac[i].blue));
    }
    auto colour = [&](int x, int y) {
        return colours[frame[scaler.SourceRow(y) * 320 + scaler.SourceColumn(x)]];
    };
    std::vector<std::uint8_t> picture(scaler.PictureBytes());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) picture[y * w + x] = colour(x, y).y;
    }
    std::uint8_t* cb = picture.data() + w * h;
    std::uint8_t* cr = cb + (w / 2) * (h / 2);
    for (int cy = 0; cy < h / 2; ++cy) {
        for (int cx = 0; cx < w / 2; ++cx) {
            int sumCb = 2;
            int sumCr = 2;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    sumCb += colour(2 * cx + dx, 2 * cy + dy).cb;
                    sumCr += colour(2 * cx + dx, 2 * cy + dy).cr;
                }
            }
            cb[cy * (w / 2) + cx] = static_cast<std::uint8_t>(sumCb / 4);
            cr[cy * (w / 2) + cx] = static_cast<std::uint8_t>(sumCr / 4);
        }
    }
    return picture;
}

std::vector<std::uint8_t> NoiseFrame(std::uint32_t seed) {
    std::vector<std::uint8_t> frame(platform::FrameBytes);
    for (std::uint8_t& pixel : frame) {
        seed = seed * 1664525u + 1013904223u;
        pixel = static_cast<std::uint8_t>(seed >> 24);
    }
    return frame;
}

platform::DacTable NoiseDac(std::uint32_t seed) {
    platform::DacTable dac{};
    for (DacColor& c : dac) {
        seed = seed * 1664525u + 1013904223u;
        c = {static_cast<std::uint8_t>((seed >> 8) % 64),
             static_cast<std::uint8_t>((seed >> 16) % 64),
             static_cast<std::uint8_t>((seed >> 24) % 64)};
    }
    return dac;
}

TEST(FrameScaler, EverySizeGivesThePictureTheDefinitionGives) {
    // Whole and broken factors, odd ones (a chroma sample spanning two source
    // pixels), the smallest size, and blocks wider than 8 pixels.
    const std::pair<int, int> sizes[] = {{1280, 960},  {1280, 800},  {1440, 1080},
                                         {1600, 1200}, {960, 600},   {320, 200},
                                         {322, 202},   {3200, 2000}, {1920, 1080}};
    const std::vector<std::uint8_t> frame = NoiseFrame(7);
    const platform::DacTable dac = NoiseDac(11);
    for (const auto& [width, height] : sizes) {
        media::FrameScaler scaler(width, height);
        std::vector<std::uint8_t> picture(scaler.PictureBytes() + 16, 0xA5);
        scaler.ToYuv420(frame.data(), dac, picture.data());
        // Nothing written past the picture.
        for (std::size_t i = scaler.PictureBytes(); i < picture.size(); ++i)
            ASSERT_EQ(picture[i], 0xA5) << width << "x" << height;
        picture.resize(scaler.PictureBytes());
        EXPECT_TRUE(picture == PlainYuv420(scaler, frame, dac)) << width << "x" << height;
    }
}

TEST(FrameFeeder, PicturesArriveInOrderAndAFailedWriteStopsTheFeed) {
    media::FrameScaler scaler(640, 400);
    struct Case {
        const char* name;
        int frames;
        int failAfter;  // the sink takes this many pictures, then fails
    };
    const Case cases[] = {
        {"all taken", 40, 1000}, {"fails at once", 40, 0}, {"fails later", 40, 25}};
    for (const Case& c : cases) {
        std::vector<std::vector<std::uint8_t>> received;
        media::FrameFeeder feeder(
            scaler,
            [&](const std::uint8_t* picture, std::size_t bytes) {
                if (static_cast<int>(received.size()) >= c.failAfter) return false;
                received.emplace_back(picture, picture + bytes);
                return true;
            },
            4);
        std::vector<std::uint8_t> frame(platform::FrameBytes);
        const platform::DacTable dac = NoiseDac(3);
        int accepted = 0;
        for (int n = 0; n < c.frames; ++n) {
            frame.assign(platform::FrameBytes, static_cast<std::uint8_t>(n));
            if (!feeder.Push(frame.data(), dac)) break;
            ++accepted;
        }
        const bool drained = feeder.Drain();
        EXPECT_EQ(drained, c.failAfter >= c.frames) << c.name;
        EXPECT_EQ(feeder.Written(), std::min(c.frames, c.failAfter)) << c.name;
        ASSERT_EQ(static_cast<int>(received.size()), std::min(c.frames, c.failAfter)) << c.name;
        // Pushes stop being taken soon after the failure (the queue holds 4).
        if (c.failAfter < c.frames) {
            EXPECT_LE(accepted, c.failAfter + 4 + 1) << c.name;
        }
        for (std::size_t n = 0; n < received.size(); ++n) {
            frame.assign(platform::FrameBytes, static_cast<std::uint8_t>(n));
            EXPECT_TRUE(received[n] == PlainYuv420(scaler, frame, dac)) << c.name << " " << n;
        }
    }
}

// A copy encodes its chunks one after another: a recording with one chunk a
// copy leaves every copy that drew an easy chunk idle until the hardest is
// done. Long recordings get full chunks; shorter ones (clips) about three a
// copy, none shorter than 50 frames unless the whole recording is.
TEST(ChunkedRecording, LongRecordingsGetFullChunksClipsAboutThreeACopy) {
    struct Case {
        int jobs;
        std::optional<std::int64_t> total;
        app::ChunkLayout layout;
    };
    const Case cases[] = {
        {15, std::nullopt, {15, 250}},  // known to be long enough
        {15, 19336, {15, 250}},         // the whole show
        {15, 11250, {15, 250}},         // three full chunks a copy
        {15, 11249, {15, 250}},         // 45 chunks, the last one 249
        {11, 2708, {11, 83}},           // the tunnel clip: 33 chunks, the last 52
        {15, 2708, {15, 61}},           // 45 chunks
        {15, 2103, {15, 50}},           // 30 s: 43 chunks of at least 50 frames
        {2, 2708, {2, 250}},            // two copies: full chunks are three each
        {4, 999, {4, 84}},
        {15, 555, {12, 50}},  // never shorter than 50: 11 x 50 and 5
        {15, 125, {3, 50}},
        {1, 100, {1, 50}},
        {15, 10, {1, 10}},  // never a copy without frames
        {2, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " + std::to_string(c.total.value_or(-1)) +
                     " frames");
        const app::ChunkLayout layout = app::LayoutChunks(c.jobs, c.total);
        EXPECT_EQ(layout.jobs, c.layout.jobs);
        EXPECT_EQ(layout.frames, c.layout.frames);
        if (c.total) {
            // Every copy has a chunk, and the chunks cover the recording.
            const std::int64_t chunks = (*c.total + layout.frames - 1) / layout.frames;
            EXPECT_GE(chunks, layout.jobs);
            EXPECT_GE(layout.frames * chunks, *c.total);
        }
    }
    // A clip of 30 s or more gives every one of up to 16 copies at least two
    // chunks, so none waits idle for long while the last ones are encoded.
    for (int jobs = 1; jobs <= 16; ++jobs) {
        for (std::int64_t total = 2103; total < 40000; total += 97) {
            const app::ChunkLayout layout = app::LayoutChunks(jobs, total);
            const std::int64_t chunks = (total + layout.frames - 1) / layout.frames;
            ASSERT_EQ(layout.jobs, jobs) << total;
            ASSERT_GE(chunks, 2 * jobs) << jobs << " jobs, " << total << " frames";
            ASSERT_GE(layout.frames, app::ShortestChunkFrames);
            ASSERT_LE(layout.frames, app::ChunkFrames);
        }
    }
}

// The copies start with full chunks as soon as the recording's run shows
// (by its length, or by its pace) that it is long enough for three a copy;
// otherwise with the layout of its length once it has ended.
TEST(ChunkedRecording, TheCopiesStartOnceTheLayoutIsKnown) {
    struct Case {
        const char* name;
        int jobs;
        std::int64_t frames;
        double passFraction;
        bool ended;
        std::optional<app::ChunkLayout> layout;
    };
    const Case cases[] = {
        {"the whole show, one full chunk a copy in", 11, 2750, 0.14, false, {{11, 250}}},
        {"not yet a full chunk a copy", 11, 2749, 0.14, false, std::nullopt},
        {"a pace that promises a clip", 11, 2750, 0.5, false, std::nullopt},
        {"no pace yet", 11, 3000, 0.0, false, std::nullopt},
        {"long enough whatever its pace", 11, 8250, 0.99, false, {{11, 250}}},
        {"the tunnel clip at its end", 11, 2708, 0.999, true, {{11, 83}}},
        {"a longer clip at its end", 11, 4200, 0.999, true, {{11, 128}}},
        {"fifteen copies, the whole show", 15, 3750, 0.2, false, {{15, 250}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<app::ChunkLayout> layout =
            app::StartingLayout(c.jobs, c.frames, c.passFraction, c.ended);
        ASSERT_EQ(layout.has_value(), c.layout.has_value());
        if (!layout) continue;
        EXPECT_EQ(layout->jobs, c.layout->jobs);
        EXPECT_EQ(layout->frames, c.layout->frames);
    }
}

TEST(ChunkedRecording, CopiesAreOneACoreAsFarAsTheMemoryHoldsThem) {
    // A copy needs about 306 MB at 1280x960, 1.96 GB at 3840x2880 and 5.7 GB
    // at 7680x4320 (more with more x264 threads); three quarters of the free
    // memory may go to the copies.
    struct Case {
        int cores;
        std::optional<std::int64_t> memory;
        int width, height;
        int jobs;
    };
    const std::int64_t gigabyte = 1'000'000'000;
    const Case cases[] = {
        {15, 20 * gigabyte, 1280, 960, 15},
        {15, std::nullopt, 3840, 2880, 15},  // unknown: one a core
        {2, 4 * gigabyte, 1280, 960, 2},
        // 8 single-threaded copies need 15.7 GB; 7 copies of 2 threads 14.9.
        {15, 20 * gigabyte, 3840, 2880, 7},
        // Not even two: one piece.
        {15, 20 * gigabyte, 7680, 4320, 1},
        {4, gigabyte / 2, 1280, 960, 1},
        {1, 20 * gigabyte, 1280, 960, 1},
    };
    for (const Case& c : cases) {
        const int jobs = app::DefaultChunkJobs(c.cores, c.memory, c.width, c.height);
        EXPECT_EQ(jobs, c.jobs) << c.cores << " cores, " << c.width << "x" << c.height;
        if (c.memory && jobs > 1) {
            EXPECT_LE(jobs * app::CopyMemoryBytes(c.width, c.height, c.cores / jobs),
                      *c.memory / 4 * 3);
        }
    }
    // What this machine reports is a plausible amount.
    const std::optional<std::int64_t> free = app::AvailableMemory();
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0);
}

TEST(ChunkedRecording, ACopyRunsTheRecordingsShow) {
    app::Options options;
    options.seed = 99;  // the copy gets the recording's seed, not this one
    options.scene = "tunnel";
    options.until = platform::ParseSongMoment("83.1");
    options.videoSize = {1440, 1080};
    options.recordRate = {30000, 1001};
    options.pacing = {platform::Pacing::Mode::Rate, 35};
    options.record = "show.mp4";
    options.recordWav = "show.wav";
    options.framesDir = "frames";
    const std::vector<std::string> arguments =
        app::ChunkArguments("/bin/qelth", options, 1234, {8, 125}, "/tmp/parts");
    ASSERT_EQ(arguments.front(), "/bin/qelth");
    const app::ParseResult parsed =
        app::ParseOptions(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    ASSERT_EQ(parsed.error, "");
    const app::Options& copy = parsed.options;
    EXPECT_EQ(copy.seed, 1234u);
    EXPECT_EQ(copy.scene, "tunnel");
    ASSERT_TRUE(copy.until && !copy.until->at);
    EXPECT_EQ(copy.until->sample, options.until->sample);  // the same music time
    EXPECT_EQ(copy.videoSize, options.videoSize);
    EXPECT_EQ(copy.recordRate, options.recordRate);
    EXPECT_EQ(copy.pacing.mode, platform::Pacing::Mode::Rate);
    EXPECT_EQ(copy.pacing.framesPerSecond, 35);
    ASSERT_TRUE(copy.recordChunks);
    EXPECT_EQ(copy.recordChunks->jobs, 8);
    EXPECT_EQ(copy.recordChunks->frames, 125);
    EXPECT_EQ(copy.recordChunks->folder, "/tmp/parts");
    // The files are the recording's own to write.
    EXPECT_TRUE(copy.record.empty() && copy.recordWav.empty() && copy.framesDir.empty());

    // A position for --until and the unpaced machine go across as well.
    options.until = platform::ParseSongMoment("17:3");
    options.pacing = {platform::Pacing::Mode::Unpaced, 70};
    const std::vector<std::string> again = app::ChunkArguments("q", options, 1, {2, 250}, "p");
    const app::Options other =
        app::ParseOptions(std::vector<std::string>(again.begin() + 1, again.end())).options;
    ASSERT_TRUE(other.until && other.until->at);
    EXPECT_EQ(*other.until->at, (platform::PlayPosition{17, 3}));
    EXPECT_EQ(other.pacing.mode, platform::Pacing::Mode::Unpaced);
}

TEST(ChunkedRecording, TheJoinListGivesEachChunkTheExactLengthOfItsFrames) {
    // Frame 250 at 70.086 a second is at 3.5670462 s, frame 500 at 7.1340924 s
    // and frame 507 at 7.2339697 s: each length is the difference of those
    // times rounded to the microsecond, so the sums stay on the frames' times.
    const std::vector<media::VideoChunk> chunks = {
        {"chunk-000000.mp4", 0, 250}, {"chunk-000001.mp4", 250, 250}, {"chunk-000002.mp4", 500, 7}};
    EXPECT_EQ(media::ConcatList(chunks, 70086, 1000),
              "ffconcat version 1.0\n"
              "file 'chunk-000000.mp4'\nduration 3.567046\n"
              "file 'chunk-000001.mp4'\nduration 3.567046\n"
              "file 'chunk-000002.mp4'\nduration 0.099878\n");
    // 3 frames at 60 a second: 50 ms each chunk of 3.
    EXPECT_EQ(media::ConcatList({{"a.mp4", 0, 3}, {"b.mp4", 3, 3}}, 60, 1),
              "ffconcat version 1.0\nfile 'a.mp4'\nduration 0.050000\nfile 'b.mp4'\nduration "
              "0.050000\n");
}

// --- The program -----------------------------------------------------------

using Outcome = ProgramOutcome;

// ffprobe's view of each stream of a file: key -> value, one map per stream.
std::vector<std::map<std::string, std::string>> Probe(const fs::path& file) {
    const std::string command =
        "ffprobe -v error -show_entries "
        "stream=codec_type,codec_name,width,height,r_frame_rate,duration,pix_fmt,sample_rate,"
        "channels,nb_frames "
        "-of default=nw=0 '" +
        file.string() + "' 2>/dev/null";
    std::vector<std::map<std::string, std::string>> streams;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return streams;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text == "[STREAM]") {
            streams.emplace_back();
        } else if (const std::size_t equals = text.find('=');
                   equals != std::string::npos && !streams.empty()) {
            streams.back()[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    pclose(pipe);
    return streams;
}

void ExpectPlayableMp4(const fs::path& file, const std::string& size, const std::string& rate,
                       double framesPerSecond) {
    const auto streams = Probe(file);
    ASSERT_EQ(streams.size(), 2u) << file;
    const auto& video = streams[0];
    const auto& audio = streams[1];
    EXPECT_EQ(video.at("codec_type"), "video");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(video.at("width") + "x" + video.at("height"), size);
    EXPECT_EQ(video.at("r_frame_rate"), rate);
    EXPECT_EQ(audio.at("codec_type"), "audio");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("sample_rate"), "48000");
    EXPECT_EQ(audio.at("channels"), "2");
    const double videoSeconds = std::stod(video.at("duration"));
    const double audioSeconds = std::stod(audio.at("duration"));
    EXPECT_GT(videoSeconds, 1.0);
    EXPECT_LE(std::abs(videoSeconds - audioSeconds), 1.0 / framesPerSecond)
        << "video " << videoSeconds << " s, audio " << audioSeconds << " s";
}

bool HaveFfmpeg() {
    return media::FindInPath("ffmpeg") && media::FindInPath("ffprobe");
}

TEST(Recording, AShortStretchIsAnMp4WithPictureAndSoundInStep) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* arguments;
        const char* size;
        const char* rate;
        double framesPerSecond;
    };
    const Case cases[] = {
        {"--until 4:0 --size 640x480", "640x480", "35043/500", 70.086},
        {"--until 3.5 --size 320x240 --record-fps 60", "320x240", "60/1", 60.0},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
        const Outcome outcome =
            RunProgram(folder.Path(), std::string("--seed 1 --record a.mp4 ") + c.arguments);
        ASSERT_EQ(outcome.status, 0) << c.arguments << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("qelth: recorded a.mp4"), std::string::npos) << outcome.err;
        ExpectPlayableMp4(folder.Path() / "a.mp4", c.size, c.rate, c.framesPerSecond);
        // Nothing else is left beside it.
        EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"a.mp4", "exel.s3m"}));
    }
}

TEST(Recording, WithoutADisplayPlainQelthRecordsShowMp4) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    const Outcome outcome = RunProgram(folder.Path(), "--seed 1");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("recording the show to " + (folder.Path() / "show.mp4").string()),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, ShowConsoleText);
    ExpectPlayableMp4(folder.Path() / "show.mp4", "1280x960", "35043/500", 70.086);
}

TEST(Recording, FailuresAreClearAndLeaveNoFile) {
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    fs::create_directory(folder.Path() / "empty");
    struct Case {
        const char* name;
        std::string arguments;
        std::string path;  // PATH for the program, empty: as it is
        const char* errorContains;
        int status = 1;  // 2: a target no output may replace, a bad command line
    };
    const Case cases[] = {
        {"ffmpeg missing", "--record a.mp4", (folder.Path() / "empty").string(),
         "ffmpeg is not installed (on Debian: sudo apt-get install ffmpeg)"},
        {"no such folder", "--record no/such/a.mp4", "", "cannot write no/such/a.mp4"},
        {"a folder", "--record empty", "", "cannot write empty: it is a folder", 2},
        {"wav into no folder", "--record-wav no/a.wav", "", "cannot write no/a.wav"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram(folder.Path(), c.arguments, c.path);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_NE(outcome.err.find(c.errorContains), std::string::npos)
            << c.name << ": " << outcome.err;
        // Refused before any work: the show never started.
        EXPECT_EQ(outcome.out, "") << c.name;
        EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"empty", "exel.s3m"}))
            << c.name;
    }
}

TEST(Recording, AnEncoderThatFailsFailsTheExport) {
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    // An "ffmpeg" that takes nothing and fails.
    const fs::path tools = folder.Path() / "tools";
    fs::create_directory(tools);
    {
        std::ofstream script(tools / "ffmpeg");
        script << "#!/bin/sh\nexit 3\n";
    }
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    // In one piece, and in chunks (by as many copies as there are cores, and
    // by 4).
    for (const char* arguments :
         {"--record a.mp4", "--record-jobs 1 --record a.mp4", "--record-jobs 4 --record a.mp4"}) {
        const Outcome outcome = RunProgram(folder.Path(), arguments, tools.string());
        EXPECT_EQ(outcome.status, 1) << arguments;
        EXPECT_NE(outcome.err.find("ffmpeg stopped taking the video"), std::string::npos)
            << arguments << ": " << outcome.err;
        // The show was cut short and ended as after ESC.
        EXPECT_EQ(outcome.out.rfind("Screwing system...\n", 0), 0u) << arguments;
        EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"exel.s3m", "tools"}))
            << arguments;
    }
}

// The processes (other than this one) whose working folder is `folder`.
int ProcessesIn(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code failure;
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", failure);
        if (!failure && cwd == folder) ++count;
    }
    return count;
}

// Per-frame SSIM (all planes) of `video` against the PNG frames in `frames`,
// blown up to the video's `width` x `height` (0: kept at 320 x 200); empty
// when ffmpeg could not compare them.
std::vector<double> FrameSsim(const fs::path& video, const fs::path& frames, int width = 0,
                              int height = 0) {
    const fs::path stats = frames.parent_path() / "ssim.txt";
    const std::string size =
        width > 0 ? std::to_string(width) + ":" + std::to_string(height) + ":" : "";
    const std::string command =
        "ffmpeg -v error -i '" + video.string() + "' -framerate 70086/1000 -i '" +
        (frames / "frame-%06d.png").string() + "' -lavfi \"[1:v]scale=" + size +
        "flags=neighbor:out_color_matrix=bt709:out_range=tv,"
        "format=yuv420p[ref];[0:v][ref]ssim=stats_file='" +
        stats.string() + "'\" -f null - 2>/dev/null";
    std::vector<double> values;
    if (std::system(command.c_str()) != 0) return values;
    std::istringstream lines(ReadText(stats));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t all = line.find("All:");
        if (all != std::string::npos) values.push_back(std::stod(line.substr(all + 4)));
    }
    fs::remove(stats);
    return values;
}

TEST(ChunkedRecording, ACopyEncodesTheChunksItIsGivenAndReportsTheirFrames) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    struct Case {
        const char* name;
        const char* orders;                                       // its standard input
        std::vector<std::pair<std::string, std::string>> chunks;  // file, frames
        std::string lastLine;                                     // of its progress
        int status;
    };
    // Up to the first retrace at 2 s are 142 frames: chunks 0..7 of 20
    // frames, the last of 2.
    const Case cases[] = {
        {"three, then no more",
         "1\n4\n7\nend\n",
         {{"chunk-000001.mp4", "20"}, {"chunk-000004.mp4", "20"}, {"chunk-000007.mp4", "2"}},
         "7 2",
         0},
        // It stops at once after its last chunk, so it only ever needs its
        // orders ahead of where it is.
        {"one, then no more", "2\nend\n", {{"chunk-000002.mp4", "20"}}, "2 20", 0},
        // The recording's layout replaces the command line's: chunks of 30
        // frames, chunk 4 the last (120..141).
        {"a layout first",
         "layout 3 30\n1\n4\nend\n",
         {{"chunk-000001.mp4", "30"}, {"chunk-000004.mp4", "22"}},
         "4 22",
         0},
        // The recording went away before saying "end": the copy stops too,
        // and says why (tests/chunk_worker_test.cpp holds every such input).
        {"the recording is gone", "3\n", {}, "", 2},
    };
    for (const Case& c : cases) {
        const fs::path parts = folder.Path() / "parts";
        fs::remove_all(parts);
        fs::create_directory(parts);
        WriteBytes(folder.Path() / "orders.txt",
                   std::vector<std::uint8_t>(c.orders, c.orders + std::strlen(c.orders)));
        const std::string command = "cd '" + folder.Path().string() + "' && '" + QELTH_BINARY +
                                    "' --seed 1 --until 2.0 --size 320x200 --record-chunks 3:20 "
                                    "parts <orders.txt >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        const std::string out = ReadText(folder.Path() / "out.txt");
        const std::string err = ReadText(folder.Path() / "err.txt");
        ASSERT_TRUE(WIFEXITED(raw)) << c.name;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.name << ": " << err;
        if (c.status != 0) continue;
        std::vector<std::string> names;
        for (const auto& [name, frames] : c.chunks) names.push_back(name);
        EXPECT_EQ(FolderNames(parts), names) << c.name;
        for (const auto& [name, frames] : c.chunks) {
            const auto streams = Probe(parts / name);
            ASSERT_EQ(streams.size(), 1u) << name;  // the picture only
            EXPECT_EQ(streams[0].at("codec_name"), "h264") << name;
            EXPECT_EQ(streams[0].at("nb_frames"), frames) << name;
        }
        // Its standard output is its progress, "CHUNK FRAMES" lines, and none
        // of the show's console lines; it says nothing on stderr.
        ASSERT_FALSE(out.empty()) << c.name;
        const std::size_t last = out.rfind('\n', out.size() - 2);
        EXPECT_EQ(out.substr(last == std::string::npos ? 0 : last + 1), c.lastLine + "\n")
            << c.name;
        EXPECT_EQ(out.find("Screwing"), std::string::npos) << c.name;
        EXPECT_EQ(err, "") << c.name;
    }
}

TEST(ChunkedRecording, TheJoinedVideoHoldsEveryFrameInPlaceWithTheSound) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
    // The tunnel moves at every frame, so a frame out of place shows. Where
    // it starts in this song: the message for an --until before that says.
    const Outcome before = RunProgram(folder.Path(), "--seed 1 --scene tunnel --until 0");
    ASSERT_EQ(before.status, 2) << before.err;
    const std::size_t row = before.err.rfind("row ");
    ASSERT_NE(row, std::string::npos) << before.err;
    const double start = std::stod(before.err.substr(before.err.find(", ", row) + 2));
    const Outcome outcome =
        RunProgram(folder.Path(), "--seed 1 --scene tunnel --until " + std::to_string(start + 4.0) +
                                      " --size 320x200 --record-jobs 3 --record a.mp4 --frames f");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    ExpectPlayableMp4(folder.Path() / "a.mp4", "320x200", "35043/500", 70.086);
    const std::size_t frames = FolderNames(folder.Path() / "f").size();
    ASSERT_GT(frames, 250u);  // six chunks for the three copies: 50 frames, the last fewer
    EXPECT_EQ(Probe(folder.Path() / "a.mp4")[0].at("nb_frames"), std::to_string(frames));
    const std::vector<double> ssim = FrameSsim(folder.Path() / "a.mp4", folder.Path() / "f");
    ASSERT_EQ(ssim.size(), frames);
    // In place a frame measures 0.94 or more at this size; against its
    // neighbour many measure below 0.3.
    for (std::size_t k = 0; k < ssim.size(); ++k) EXPECT_GT(ssim[k], 0.9) << "frame " << k;
    EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"a.mp4", "exel.s3m", "f"}));
}

TEST(ChunkedRecording, AChunkThatStartsInAStillPictureIsAsFineAsTheFramesBefore) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    // The song's fire scene holds its first credits picture still from its
    // fourth frame for over 500 frames: 336 frames in two chunks put the
    // boundary at frame 168, well inside it.
    fs::copy_file(QELTH_SONG_FILE, folder.Path() / "exel.s3m");
    const Outcome outcome =
        RunProgram(folder.Path(),
                   "--seed 1 --scene fire --until 32:40 --size 640x400 --record-jobs 2 "
                   "--record a.mp4 --frames f");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const fs::path frames = folder.Path() / "f";
    const std::size_t boundary = 168;
    ASSERT_EQ(FolderNames(frames).size(), 2 * boundary);
    EXPECT_EQ(ReadText(frames / "frame-000100.png"), ReadText(frames / "frame-000300.png"));
    const std::vector<double> ssim = FrameSsim(folder.Path() / "a.mp4", frames, 640, 400);
    ASSERT_EQ(ssim.size(), 2 * boundary);
    // The second chunk's key frame has no frames before it to take its
    // quantiser from, and in a still picture every later frame keeps what it
    // shows. With x264's short look-ahead it measured 0.999862 here against
    // the first chunk's 0.999901, a loss that lasted to the chunk's end; it
    // must stay within 2e-5 (it is now 1.3e-5).
    const double before = ssim[boundary - 1];
    for (std::size_t k = boundary; k < ssim.size(); ++k)
        EXPECT_GT(ssim[k], before - 2e-5) << "frame " << k;
}

TEST(Recording, AnInterruptedExportLeavesNoFile) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* jobs;
        int signal;
    };
    const Case cases[] = {
        {"one piece, Ctrl+C", "1", SIGINT},
        {"in chunks, Ctrl+C", "3", SIGINT},
        {"in chunks, terminated", "3", SIGTERM},
        {"in chunks, hung up", "2", SIGHUP},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
        // An older recording under the target's name stays as it was.
        WriteBytes(folder.Path() / "a.mp4", {'o', 'l', 'd'});
        const std::string binary = QELTH_BINARY;
        std::vector<char*> argv = {
            const_cast<char*>(binary.c_str()), const_cast<char*>("--record-jobs"),
            const_cast<char*>(c.jobs),         const_cast<char*>("--record"),
            const_cast<char*>("a.mp4"),        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.Path().c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Wait until the export is under way: its temporary files are there,
        // and in chunks, a chunk is being written.
        auto underWay = [&] {
            const std::vector<std::string> names = FolderNames(folder.Path());
            if (names.size() < 4) return false;
            if (std::string(c.jobs) == "1") return true;
            for (const std::string& name : names) {
                const fs::path path = folder.Path() / name;
                if (name.ends_with(".chunks") && fs::is_directory(path) && !fs::is_empty(path))
                    return true;
            }
            return false;
        };
        for (int i = 0; i < 500 && !underWay(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(underWay()) << c.name;
        EXPECT_GE(FolderNames(folder.Path()).size(), 4u);
        kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 130) << c.name;
        EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"a.mp4", "exel.s3m"}))
            << c.name;
        EXPECT_EQ(ReadText(folder.Path() / "a.mp4"), "old") << c.name;
        // No copy and no ffmpeg goes on behind its back.
        EXPECT_EQ(ProcessesIn(folder.Path()), 0) << c.name;
    }
}

}  // namespace
}  // namespace qelth::testing
