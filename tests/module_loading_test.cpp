// Loading "exel.s3m" through the sound library stand-in and libopenmpt, with
// fixture files written by the test: every row of the loading failure table
// prints its one line and ends the program with status 1; good modules load,
// attach to the machine and play.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "music/midas.hpp"
#include "music/module_control.hpp"
#include "platform/offline_machine.hpp"
#include "tools/s3m/s3m_writer.hpp"

namespace qelth::testing {
namespace {

namespace s3m = tools::s3m;
using Bytes = std::vector<std::uint8_t>;

std::uint16_t WordAt(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// `channels` channels, one pattern, a note on every channel, one looped
// sample of `sampleLength` bytes (by default enough for the file to be
// longer than the 1084 bytes read for identification).
s3m::Module SmallModule(int channels, std::size_t sampleLength = 2000) {
    s3m::Module module;
    module.title = "loading fixture";
    module.channels = s3m::StereoChannels(channels);
    module.orders = {0};
    s3m::Sample sample;
    sample.name = "saw";
    for (std::size_t i = 0; i < sampleLength; ++i) {
        sample.data.push_back(static_cast<std::uint8_t>(64 + (i * 4) % 128));
    }
    sample.loop = true;
    sample.loopStart = 0;
    sample.loopEnd = static_cast<std::uint32_t>(sampleLength);
    module.samples.push_back(sample);
    s3m::Pattern pattern;
    for (int c = 0; c < channels; ++c) pattern.At(0, c) = {s3m::Note(4, 0), 1, 40, 0, 0};
    module.patterns.push_back(pattern);
    return module;
}

Bytes Module(int channels) {
    return s3m::WriteS3m(SmallModule(channels));
}

// A complete one-channel module of exactly 1084 bytes: the sample data is
// sized to end there and the paragraph padding after it is left off.
Bytes ExactHeaderSizedModule() {
    const Bytes probe = s3m::WriteS3m(SmallModule(1));
    const std::size_t sampleHeader = std::size_t{WordAt(probe, 0x60 + WordAt(probe, 0x20))} * 16;
    const std::size_t data = std::size_t{WordAt(probe, sampleHeader + 0x0E)} * 16;
    Bytes bytes = s3m::WriteS3m(SmallModule(1, music::HeaderBytes - data));
    bytes.resize(music::HeaderBytes);
    return bytes;
}

Bytes Truncated(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// A four-channel ProTracker module ("M.K." at 1080) with one sample and one
// pattern: a file libopenmpt plays, but not an S3M.
Bytes ProTrackerModule() {
    Bytes bytes(1084 + 1024 + 1000, 0);
    std::memcpy(bytes.data(), "protracker", 10);
    // Sample 1 header at 20: name, length in words (big-endian), volume, loop.
    std::memcpy(&bytes[20], "square", 6);
    bytes[42] = 0x01;  // 500 words = 1000 bytes
    bytes[43] = 0xF4;
    bytes[45] = 64;
    bytes[49] = 1;   // loop length 1 word: no loop
    bytes[950] = 1;  // song length
    bytes[951] = 127;
    std::memcpy(&bytes[1080], "M.K.", 4);
    // Pattern 0, row 0, channel 0: sample 1, period 428 (C-2).
    bytes[1084] = 0x01;
    bytes[1085] = 0xAC;
    bytes[1086] = 0x10;
    for (std::size_t i = 0; i < 1000; ++i) {
        bytes[1084 + 1024 + i] = static_cast<std::uint8_t>((i / 8) % 2 == 0 ? 0x40 : 0xC0);
    }
    return bytes;
}

// The S3M signature where the S3M player looks for it, in a header no S3M
// loader accepts (file type 0, format version 0).
Bytes SignatureOnly(std::size_t size) {
    Bytes bytes(size, 0);
    std::memcpy(&bytes[44], "SCRM", 4);
    return bytes;
}

// A ProTracker module that also carries "SCRM" at 44 (inside its first
// sample header): the S3M player claims it, libopenmpt loads it as MOD.
Bytes ProTrackerWithSignature() {
    Bytes bytes = ProTrackerModule();
    std::memcpy(&bytes[44], "SCRM", 4);
    return bytes;
}

std::string LoadedType(const Bytes& bytes) {
    std::ostringstream log;
    return openmpt::module(bytes, log).get_metadata("type");
}

class TempFolder {
  public:
    TempFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            "qelth_loading_" + std::string(test->test_suite_name()) + "_" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // A folder of this run's own (the test's name and a unique end): two
        // runs of the tests at once never share it.
        std::string pattern =
            (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        path_ = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

// The sound system opened on an offline machine that collects the console.
class ModuleLoading : public ::testing::Test {
  protected:
    ModuleLoading() : machine_(Options(console_)), scope_(machine_) { music::OpenSound(); }
    ~ModuleLoading() override {
        if (music::SongModule != nullptr) music::StopSong();
        music::CloseSound();
    }

    // Runs PlaySongFile; the exit status it ended with, or nothing when it
    // returned.
    std::optional<int> Play(const std::string& fileName) {
        try {
            music::PlaySongFile(fileName);
        } catch (const music::ProgramExit& exit) {
            return exit.status;
        }
        return std::nullopt;
    }

    // Renders a tenth of a second and returns the peak sample.
    int PlayAWhile() {
        Peak peak;
        machine_.AddObserver(peak);
        machine_.AdvanceTo(machine_.Now() + platform::SampleRate / 10);
        return peak.value;
    }

    std::vector<std::string> console_;
    platform::OfflineMachine machine_;
    platform::MachineScope scope_;
    TempFolder folder_;

  private:
    struct Peak : platform::OfflineMachine::Observer {
        int value = 0;
        void OnAudio(std::span<const std::int16_t> samples) override {
            for (std::int16_t s : samples) value = std::max(value, std::abs(int{s}));
        }
    };
    static platform::OfflineMachine::Options Options(std::vector<std::string>& console) {
        platform::OfflineMachine::Options options;
        options.consoleLog = &console;
        return options;
    }
};

struct FailureCase {
    const char* name;
    std::function<std::optional<Bytes>()> file;  // nothing: no file at all
    const char* line;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.line;
}

class ModuleLoadingFailure : public ModuleLoading,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ModuleLoadingFailure, PrintsItsLineAndExitsWithStatusOne) {
    const FailureCase& c = GetParam();
    const std::optional<Bytes> bytes = c.file();
    const std::string name =
        bytes ? folder_.Write("exel.s3m", *bytes) : (folder_.Path() / "exel.s3m").string();

    EXPECT_EQ(Play(name), std::optional<int>(1));
    EXPECT_EQ(console_, std::vector<std::string>{c.line});
    EXPECT_EQ(music::SongModule, nullptr);
    EXPECT_EQ(PlayAWhile(), 0) << "nothing may be left playing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleLoadingFailure,
    ::testing::Values(
        FailureCase{"MissingFile", [] { return std::optional<Bytes>(); },
                    "MIDAS Error: File does not exist"},
        FailureCase{"EmptyFile", [] { return std::optional<Bytes>(Bytes{}); },
                    "MIDAS Error: Unexpected end of file"},
        FailureCase{"OneByteShortOfTheHeader",
                    [] { return std::optional<Bytes>(Truncated(ExactHeaderSizedModule(), 1083)); },
                    "MIDAS Error: Unexpected end of file"},
        FailureCase{"CompleteS3mShorterThanTheHeader",
                    [] { return std::optional<Bytes>(s3m::WriteS3m(SmallModule(1, 100))); },
                    "MIDAS Error: Unexpected end of file"},
        FailureCase{"ProTrackerModule", [] { return std::optional<Bytes>(ProTrackerModule()); },
                    "Error: Unknown module format"},
        FailureCase{"SeventeenChannels", [] { return std::optional<Bytes>(Module(17)); },
                    "Error: Too many channels in module"},
        FailureCase{"ThirtyTwoChannels", [] { return std::optional<Bytes>(Module(32)); },
                    "Error: Too many channels in module"},
        FailureCase{"SignatureOnlyHeaderSized",
                    [] { return std::optional<Bytes>(SignatureOnly(music::HeaderBytes)); },
                    "MIDAS Error: Invalid module file"},
        FailureCase{"SignatureOnlyLarger", [] { return std::optional<Bytes>(SignatureOnly(5000)); },
                    "MIDAS Error: Invalid module file"},
        FailureCase{"SignatureInAProTrackerModule",
                    [] { return std::optional<Bytes>(ProTrackerWithSignature()); },
                    "MIDAS Error: Invalid module file"}),
    [](const ::testing::TestParamInfo<FailureCase>& test) { return std::string(test.param.name); });

TEST(ModuleLoadingFixtures, AreWhatTheyClaimToBe) {
    // The rejected MOD is one libopenmpt would have played.
    EXPECT_EQ(LoadedType(ProTrackerModule()), "mod");
    EXPECT_EQ(LoadedType(ProTrackerWithSignature()), "mod");
    const Bytes exact = ExactHeaderSizedModule();
    EXPECT_EQ(exact.size(), music::HeaderBytes);
    EXPECT_EQ(LoadedType(exact), "s3m");
    EXPECT_THROW(LoadedType(SignatureOnly(5000)), openmpt::exception);
    const Bytes small = s3m::WriteS3m(SmallModule(1, 100));
    EXPECT_LT(small.size(), music::HeaderBytes);
    EXPECT_EQ(LoadedType(small), "s3m");
}

struct PlaysCase {
    const char* name;
    std::function<Bytes()> file;
    int channels;
};

void PrintTo(const PlaysCase& c, std::ostream* os) {
    *os << c.channels << (c.channels == 1 ? " channel" : " channels");
}

class ModuleLoadingPlays : public ModuleLoading, public ::testing::WithParamInterface<PlaysCase> {};

TEST_P(ModuleLoadingPlays, ReturnsWithTheSongAttachedAndPlaying) {
    const std::string name = folder_.Write("exel.s3m", GetParam().file());

    EXPECT_EQ(Play(name), std::nullopt);
    EXPECT_TRUE(console_.empty());
    ASSERT_NE(music::SongModule, nullptr);
    int channels = 0;
    EXPECT_EQ(music::midas::ModuleChannels(music::SongModule, channels), music::midas::Ok);
    EXPECT_EQ(channels, GetParam().channels);
    EXPECT_GT(PlayAWhile(), 500) << "the machine renders the song";
    EXPECT_EQ(std::string(music::FileNameBuffer.data()), name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleLoadingPlays,
    ::testing::Values(PlaysCase{"OneChannel", [] { return Module(1); }, 1},
                      PlaysCase{"SixteenChannels", [] { return Module(16); }, 16},
                      PlaysCase{"ExactlyTheHeaderSize", ExactHeaderSizedModule, 1}),
    [](const ::testing::TestParamInfo<PlaysCase>& test) { return std::string(test.param.name); });

// A name of 255 characters fills FileNameBuffer to its last byte and still
// names the file.
TEST_F(ModuleLoading, NameOf255CharactersFillsTheBuffer) {
    const std::string folder = folder_.Path().string() + "/";
    ASSERT_LT(folder.size(), 200u);
    const std::string file(255 - folder.size(), 'n');
    folder_.Write(file, Module(4));

    EXPECT_EQ(Play(folder + file), std::nullopt);
    EXPECT_TRUE(console_.empty());
    EXPECT_EQ(std::string(music::FileNameBuffer.data()), folder + file);
    EXPECT_EQ(music::FileNameBuffer[255], '\0');
}

// Longer names are cut to 255 characters: the cut name is the one opened.
TEST_F(ModuleLoading, LongerNamesAreCutTo255Characters) {
    const std::string folder = folder_.Path().string() + "/";
    const std::string file(255 - folder.size(), 'n');
    folder_.Write(file, Module(4));
    EXPECT_EQ(Play(folder + file + "xyz"), std::nullopt);
    EXPECT_EQ(std::string(music::FileNameBuffer.data()), folder + file);

    music::StopSong();
    folder_.Write(file + "x", Module(4));
    std::filesystem::remove(folder_.Path() / file);
    EXPECT_EQ(Play(folder + file + "x"), std::optional<int>(1));
    EXPECT_EQ(console_, std::vector<std::string>{"MIDAS Error: File does not exist"});
}

struct ZeroTerminatedCase {
    const char* name;
    std::string source;
    std::size_t length;  // characters copied
};

void PrintTo(const ZeroTerminatedCase& c, std::ostream* os) {
    *os << c.source.size() << " characters, " << c.length << " copied";
}

class ToZeroTerminatedTest : public ::testing::TestWithParam<ZeroTerminatedCase> {};

TEST_P(ToZeroTerminatedTest, CopiesAtMost255CharactersAndOneZero) {
    const ZeroTerminatedCase& c = GetParam();
    std::array<char, music::MaxNameLength + 1> buffer;
    buffer.fill('#');

    EXPECT_EQ(music::ToZeroTerminated(c.source, buffer), buffer.data());
    EXPECT_EQ(std::string(buffer.data(), c.length), c.source.substr(0, c.length));
    EXPECT_EQ(buffer[c.length], '\0');
    // Nothing is written past the terminating 0.
    for (std::size_t i = c.length + 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ToZeroTerminatedTest,
    ::testing::Values(ZeroTerminatedCase{"Empty", "", 0},
                      ZeroTerminatedCase{"ModuleName", "exel.s3m", 8},
                      ZeroTerminatedCase{"Length254", std::string(254, 'a'), 254},
                      ZeroTerminatedCase{"Length255FillsTheBuffer", std::string(255, 'b'), 255},
                      ZeroTerminatedCase{"Length256IsCut", std::string(255, 'c') + "d", 255},
                      ZeroTerminatedCase{"Length1000IsCut", std::string(1000, 'e'), 255}),
    [](const ::testing::TestParamInfo<ZeroTerminatedCase>& test) {
        return std::string(test.param.name);
    });

}  // namespace
}  // namespace qelth::testing
