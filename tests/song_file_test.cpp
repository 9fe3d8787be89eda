// Which song the show plays: --song, else exel.s3m in the current folder,
// else the song installed beside the program; and the program playing each.
#include "app/song_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

// An install tree (PREFIX/bin/qelth, PREFIX/share/qelth/exel.s3m) and a
// folder to start from, which is the current folder while it lives.
class InstallTree {
  public:
    InstallTree() : previous_(fs::current_path()) {
        fs::create_directories(Program().parent_path());
        WriteBytes(Program(), {0x7f, 'E', 'L', 'F'});
        fs::create_directories(Here());
        fs::current_path(Here());
    }
    ~InstallTree() { fs::current_path(previous_); }
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;

    fs::path Prefix() const { return folder_.Path() / "prefix"; }
    fs::path Program() const { return Prefix() / "bin" / "qelth"; }
    fs::path Song() const { return Prefix() / "share" / "qelth" / "exel.s3m"; }
    fs::path Here() const { return folder_.Path() / "here"; }
    void InstallSong() const {
        fs::create_directories(Song().parent_path());
        WriteBytes(Song(), ShowLengthModule());
    }

  private:
    TempFolder folder_;
    fs::path previous_;
};

constexpr const char* Installed = "../share/qelth/exel.s3m";

TEST(SongFile, TheCommandLineThenTheCurrentFolderThenTheInstalledSong) {
    struct Case {
        const char* name;
        bool installed;  // the install tree has its song
        void (*here)(const fs::path& folder);
        std::string named;  // --song
        bool expectInstalled;
        std::string expected;  // when not the installed song
    };
    const auto nothing = [](const fs::path&) {};
    const auto song = [](const fs::path& folder) {
        WriteBytes(folder / "exel.s3m", ShowLengthModule());
    };
    const auto badSong = [](const fs::path& folder) { WriteBytes(folder / "exel.s3m", {1, 2, 3}); };
    const auto folderNamedSong = [](const fs::path& folder) {
        fs::create_directory(folder / "exel.s3m");
    };
    const auto danglingLink = [](const fs::path& folder) {
        fs::create_symlink(folder / "gone.s3m", folder / "exel.s3m");
    };
    const Case cases[] = {
        {"only installed", true, nothing, "", true, ""},
        {"current folder first", true, song, "", false, "exel.s3m"},
        // A bad song here still fails as before, rather than being passed over.
        {"bad song here", true, badSong, "", false, "exel.s3m"},
        {"a folder named exel.s3m", true, folderNamedSong, "", false, "exel.s3m"},
        {"a dangling link", true, danglingLink, "", false, "exel.s3m"},
        {"nothing anywhere", false, nothing, "", false, "exel.s3m"},
        {"--song beats both", true, song, "other.s3m", false, "other.s3m"},
        {"--song that does not exist", true, nothing, "gone.s3m", false, "gone.s3m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        if (c.installed) tree.InstallSong();
        c.here(tree.Here());
        const std::string chosen = app::SongToPlay(c.named, tree.Program(), Installed);
        EXPECT_EQ(chosen, c.expectInstalled ? tree.Song().string() : c.expected);
    }
}

// The program is found as the kernel started it (/proc/self/exe, a link to
// it): the song is beside where it really is, so a moved tree works.
TEST(SongFile, InstalledSongIsFoundFromWhereTheProgramReallyIs) {
    InstallTree tree;
    tree.InstallSong();
    const fs::path link = tree.Here() / "linked-qelth";
    fs::create_symlink(tree.Program(), link);
    EXPECT_EQ(app::SongToPlay("", link, Installed), tree.Song().string());
    const fs::path moved = tree.Prefix().parent_path() / "moved";
    fs::rename(tree.Prefix(), moved);
    EXPECT_EQ(app::SongToPlay("", moved / "bin" / "qelth", Installed),
              (moved / "share" / "qelth" / "exel.s3m").string());
}

// The sound library takes 255 characters of a name: a longer installed path
// would open another file, so the show looks in the current folder instead.
TEST(SongFile, AnInstalledSongBeyondTheLibrarysNameLengthIsNotUsed) {
    InstallTree tree;
    fs::path deep = tree.Here();
    while (deep.string().size() < 300) deep /= std::string(40, 'd');
    fs::create_directories(deep / "share" / "qelth");
    WriteBytes(deep / "share" / "qelth" / "exel.s3m", ShowLengthModule());
    EXPECT_EQ(app::SongToPlay("", deep / "bin" / "qelth", Installed), "exel.s3m");
}

TEST(SongFile, TheProgramPlaysTheNamedSongWithTheSameFailureLines) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> named;  // empty: --song names no file
        bool songHere;                    // a good exel.s3m in the folder too
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"missing", {}, true, 1, "Screwing system...\nMIDAS Error: File does not exist\n"},
        {"not a module", std::vector<std::uint8_t>(2000, 7), true, 1,
         "Screwing system...\nError: Unknown module format\n"},
        {"17 channels", ShowLengthModule(17), true, 1,
         "Screwing system...\nError: Too many channels in module\n"},
        {"good, with none here", ShowLengthModule(), false, 0, ShowConsoleText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.songHere) WriteBytes(folder.Path() / "exel.s3m", ShowLengthModule());
        if (!c.named.empty()) WriteBytes(folder.Path() / "named.s3m", c.named);
        const ProgramOutcome outcome =
            RunProgram(folder.Path(), "--headless --seed 1 --song named.s3m");
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << outcome.err;
    }
}

// The named song is the song the outputs are checked against: an output
// onto it (by its name or through a link) is refused and it stays as it was.
TEST(SongFile, AnOutputOntoTheNamedSongIsRefused) {
    TempFolder folder;
    const std::vector<std::uint8_t> module = ShowLengthModule();
    WriteBytes(folder.Path() / "named.s3m", module);
    fs::create_symlink("named.s3m", folder.Path() / "link.wav");
    for (const char* output : {"--record-wav named.s3m", "--record-wav link.wav",
                               "--shot 0:1 named.s3m", "--frame-hashes link.wav"}) {
        SCOPED_TRACE(output);
        const ProgramOutcome outcome =
            RunProgram(folder.Path(), std::string("--until 0:4 --song named.s3m ") + output);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_NE(outcome.err.find("the song being played"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(ReadText(folder.Path() / "named.s3m"), std::string(module.begin(), module.end()));
}

}  // namespace
}  // namespace qelth::testing
