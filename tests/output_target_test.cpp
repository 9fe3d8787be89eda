// Output targets: what may be replaced, where the temporary goes, and what a
// failed write says and leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "media/output_target.hpp"
#include "media/png_image.hpp"
#include "media/wav_writer.hpp"
#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;
using media::OutputKind;

// A folder holding one of each kind of thing a target may name.
struct Targets {
    // The first member, so it is built before the constructor body runs; every Path call there
    // depends on it.
    TempFolder folder;
    fs::path Path(const char* name) const { return folder.Path() / name; }

    // The link texts are relative, and the system resolves them from the folder that holds the
    // link, not from the working directory. A symbolic link may be made before its target exists,
    // which is what lets "dangling" and the two halves of the loop be created. "inside" is there
    // to make "folder" count as not empty.
    Targets() {
        WriteBytes(Path("file"), {1, 2, 3});
        fs::create_directory(Path("folder"));
        fs::create_directory(Path("empty"));
        WriteBytes(Path("folder") / "inside", {1});
        mkfifo(Path("fifo").c_str(), 0644);
        fs::create_symlink("file", Path("link-to-file"));
        fs::create_symlink("link-to-file", Path("link-to-link"));
        fs::create_symlink("/dev/null", Path("link-to-device"));
        fs::create_symlink("folder", Path("link-to-folder"));
        fs::create_symlink("empty", Path("link-to-empty"));
        fs::create_symlink("missing", Path("dangling"));
        fs::create_symlink("loop-b", Path("loop-a"));
        fs::create_symlink("loop-a", Path("loop-b"));
        // A socket: bound, then left behind as a name in the folder.
        MakeSocketNode(Path("socket"));
    }
};

TEST(OutputTarget, OnlyMissingAndRegularFilesMayBeReplaced) {
    const Targets targets;
    // Each row sets exactly one of refusal and destination and leaves the other null; the loop
    // below picks its checks by refusal. A destination is a name within the fixture's folder.
    struct Case {
        const char* name;
        OutputKind kind;
        const char* refusal;      // nullptr: accepted
        const char* destination;  // where it ends, when accepted
    };
    // The same name can appear under both kinds with different outcomes: "file" is accepted as a
    // file but refused as a folder, and "link-to-folder" is refused both ways, each time for a
    // different reason.
    const Case cases[] = {
        {"new.png", OutputKind::File, nullptr, "new.png"},
        {"file", OutputKind::File, nullptr, "file"},
        {"link-to-file", OutputKind::File, nullptr, "file"},
        {"link-to-link", OutputKind::File, nullptr, "file"},
        {"dangling", OutputKind::File, nullptr, "missing"},
        {"folder", OutputKind::File, "it is a folder", nullptr},
        {"fifo", OutputKind::File, "it is a named pipe", nullptr},
        {"socket", OutputKind::File, "it is a socket", nullptr},
        {"link-to-device", OutputKind::File, "it is a character device", nullptr},
        {"link-to-folder", OutputKind::File, "it is a folder", nullptr},
        {"loop-a", OutputKind::File, "symbolic links go round in a loop", nullptr},
        {"new/", OutputKind::File, "it names a folder", nullptr},
        // A frames folder: missing or empty, or a link to an empty one.
        {"frames", OutputKind::Folder, nullptr, "frames"},
        {"empty", OutputKind::Folder, nullptr, "empty"},
        {"empty/", OutputKind::Folder, nullptr, "empty"},
        {"link-to-empty", OutputKind::Folder, nullptr, "empty"},
        {"folder", OutputKind::Folder, "the folder is not empty", nullptr},
        {"link-to-folder", OutputKind::Folder, "the folder is not empty", nullptr},
        {"file", OutputKind::Folder, "it is a file", nullptr},
        {"fifo", OutputKind::Folder, "it is a named pipe", nullptr},
    };
    for (const Case& c : cases) {
        // The trailing slash has to reach ResolveOutput, because it is what turns the missing
        // "new/" into the name of a folder.
        const std::string path =
            targets.Path(c.name).string() + (std::string(c.name).back() == '/' ? "/" : "");
        std::string error;
        // Passing the short name as the last argument makes messages quote it instead of the
        // temporary folder's full path, so the expected text can be built from the table.
        const auto target = media::ResolveOutput(path, c.kind, error, c.name);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(target) << c.name;
            // Searching backwards from position 0 can match nowhere but at the start, so a result
            // of 0 means that the message begins with this prefix.
            EXPECT_EQ(error.rfind(std::string("cannot write ") + c.name + ": ", 0), 0u)
                << c.name << ": " << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
        } else {
            ASSERT_TRUE(target) << c.name << ": " << error;
            // Both sides are made canonical so that links in the path of the temporary folder
            // itself make no difference. The weak form is needed because accepted destinations
            // such as "new.png" and "missing" do not exist, and the strict form fails on those.
            EXPECT_EQ(fs::weakly_canonical(target->destination),
                      fs::weakly_canonical(targets.Path(c.destination)))
                << c.name;
        }
    }
}

// Follows one replacement through a link from start to end: resolve, create the temporary, fill
// it, commit. The link sits in one folder and the real file in another, so a temporary placed
// beside the link would be noticed.
TEST(OutputTarget, ALinkKeepsPointingAtTheReplacedFile) {
    const Targets targets;
    fs::create_directory(targets.Path("elsewhere"));
    WriteBytes(targets.Path("elsewhere") / "real.png", {9});
    fs::create_symlink("elsewhere/real.png", targets.Path("shown.png"));
    std::string error;
    const auto target =
        media::ResolveOutput(targets.Path("shown.png").string(), OutputKind::File, error);
    ASSERT_TRUE(target) << error;
    auto temporary = media::TemporaryOutput::Create(*target, ".part", error);
    ASSERT_NE(temporary, nullptr) << error;
    // Beside the destination, so the rename stays on its file system.
    EXPECT_EQ(temporary->Path().parent_path(), targets.Path("elsewhere"));
    // The name is built from the destination's file name, not the link's "shown.png", and starts
    // with a dot.
    EXPECT_EQ(temporary->Path().filename().string().rfind(".real.png.qelth-", 0), 0u);
    WriteBytes(temporary->Path(), {4, 5});
    ASSERT_TRUE(temporary->Commit(error)) << error;
    EXPECT_TRUE(fs::is_symlink(targets.Path("shown.png")));
    EXPECT_EQ(ReadText(targets.Path("elsewhere") / "real.png"), std::string("\x04\x05"));
    // Counts the folder's entries: "real.png" alone gives 1, and a temporary left behind would
    // give 2.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(targets.Path("elsewhere")), fs::directory_iterator()),
        1);
}

// Neither "deep" nor "deep/er" exists. Resolving succeeds for both kinds all the same; the
// difference shows in Create, which refuses a file there but makes a folder temporary.
TEST(OutputTarget, AnUncommittedTemporaryGoesWithEverythingInIt) {
    const Targets targets;
    std::string error;
    for (const OutputKind kind : {OutputKind::File, OutputKind::Folder}) {
        const auto target = media::ResolveOutput(targets.Path("deep/er/out").string(), kind, error);
        ASSERT_TRUE(target);
        // Declared outside the inner block because the path is needed after the temporary has been
        // destroyed.
        fs::path made;
        {
            auto temporary = media::TemporaryOutput::Create(*target, ".part", error);
            if (kind == OutputKind::File) {
                // A file's folder must be there already.
                EXPECT_EQ(temporary, nullptr);
                EXPECT_EQ(error, "cannot write " + target->name + ": no such folder");
                // Nothing was created for a file, so the checks after the block apply to the
                // folder pass alone.
                continue;
            }
            ASSERT_NE(temporary, nullptr) << error;
            made = temporary->Path();
            // Content inside the temporary means that its removal must be recursive; removing just
            // an empty directory would fail here.
            WriteBytes(made / "frame-000000.png", {1});
        }
        // The temporary was destroyed at the closing brace above without a Commit, and that is
        // what must have removed it.
        EXPECT_FALSE(fs::exists(made));
        EXPECT_FALSE(fs::exists(targets.Path("deep/er/out")));
    }
}

TEST(OutputTarget, TwoSpellingsOfOneFileAreTheSameDestination) {
    const Targets targets;
    // Dereferences the result without checking it, so use it just with names that ResolveOutput
    // accepts for the given kind.
    auto resolve = [&](const std::string& relative, OutputKind kind = OutputKind::File) {
        std::string error;
        return *media::ResolveOutput((targets.folder.Path() / relative).string(), kind, error);
    };
    EXPECT_TRUE(media::SameDestination(resolve("file"), resolve("./file")));
    EXPECT_TRUE(media::SameDestination(resolve("file"), resolve("folder/../file")));
    EXPECT_TRUE(media::SameDestination(resolve("file"), resolve("link-to-file")));
    // "new.wav" does not exist yet, so there is no file identity to compare and the match has to
    // come from the resolved paths.
    EXPECT_TRUE(media::SameDestination(resolve("new.wav"), resolve("empty/../new.wav")));
    EXPECT_FALSE(media::SameDestination(resolve("file"), resolve("new.wav")));
    // The opposite case: two hard-linked names stay different however their paths are normalised,
    // so the match has to come from the identity of the file itself.
    fs::create_hard_link(targets.Path("file"), targets.Path("hard"));
    EXPECT_TRUE(media::SameDestination(resolve("file"), resolve("hard")));
    EXPECT_TRUE(
        media::InsideFolder(resolve("frames/a.png"), resolve("frames", OutputKind::Folder)));
    EXPECT_TRUE(
        media::InsideFolder(resolve("link-to-empty/a.png"), resolve("empty", OutputKind::Folder)));
    // "frames2" begins with the text "frames", so a plain string prefix test would wrongly say
    // yes; whole path components must be compared.
    EXPECT_FALSE(
        media::InsideFolder(resolve("frames2/a.png"), resolve("frames", OutputKind::Folder)));
}

TEST(OutputTarget, FailedWritesSayTheCauseAndNameTheTarget) {
    EXPECT_EQ(media::DescribeError(ENOSPC), "disk full");
    EXPECT_EQ(media::DescribeError(EACCES), "permission denied");
    EXPECT_EQ(media::DescribeError(EROFS), "read-only file system");
    // /dev/full takes the open and refuses every write as a full disk.
    std::string error;
    const std::vector<std::uint8_t> rgb(320 * 200 * 3, 7);
    EXPECT_FALSE(media::WritePng(std::fopen("/dev/full", "wb"), 320, 200, rgb, error, "shot.png"));
    EXPECT_EQ(error, "cannot write shot.png: disk full");
    auto wav = media::WavWriter::Create(std::fopen("/dev/full", "wb"), 48000, "sound.wav");
    ASSERT_NE(wav, nullptr) << error;
    const std::vector<std::int16_t> sound(2 * 48000, 1);
    bool appended = true;
    // Buffering can hide a full disk for a while. Each pass offers 96,000 two-byte samples, or
    // 192,000 bytes, and the loop ends at the first append that reports failure.
    for (int i = 0; i < 10 && appended; ++i) appended = wav->Append(sound);
    // If an append failed, Close is not called; if all ten passed, Close must be the call that
    // fails. The cause is then read from Failure() in the first case and from error in the second.
    EXPECT_FALSE(appended && wav->Close(48000, error));
    EXPECT_EQ(appended ? error : wav->Failure(), "cannot write sound.wav: disk full");
}

}  // namespace
}  // namespace qelth::testing

namespace qelth::testing {
namespace {

// Everything in `folder`, hidden names included.
std::vector<std::string> Listing(const fs::path& folder) {
    // Directory order is unspecified, so the names are sorted to let two listings be compared with
    // ==.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputTarget, AStreamAppearsWholeOnlyWhenCommitted) {
    const Targets targets;
    std::string error;
    // Not committed: the old file stays and nothing is left beside it.
    const std::vector<std::string> before = Listing(targets.folder.Path());
    {
        auto stream = media::OutputStream::Open(targets.Path("file").string(), error);
        ASSERT_NE(stream, nullptr) << error;
        std::fputs("half a list\n", stream->Stream());
        // Pushes the text out of the stdio buffer; without this, the next check could pass merely
        // because nothing had been written yet.
        std::fflush(stream->Stream());
        EXPECT_EQ(ReadText(targets.Path("file")), std::string("\1\2\3"));
    }
    EXPECT_EQ(Listing(targets.folder.Path()), before);
    // Committed through a link: the link's destination holds the lines.
    auto stream = media::OutputStream::Open(targets.Path("link-to-link").string(), error);
    ASSERT_NE(stream, nullptr) << error;
    EXPECT_FALSE(stream->ToStandardOutput());
    std::fputs("1 2\n3 4\n", stream->Stream());
    // The stream object is still alive when the file is read below, so Commit itself must have
    // delivered the buffered lines.
    ASSERT_TRUE(stream->Commit(error)) << error;
    EXPECT_EQ(ReadText(targets.Path("file")), "1 2\n3 4\n");
    EXPECT_TRUE(fs::is_symlink(targets.Path("link-to-link")));
    // "file" was replaced under its own name, so the set of names is the same as before the test
    // wrote anything.
    EXPECT_EQ(Listing(targets.folder.Path()), before);
    // Refused as every file output refuses.
    for (const char* name : {"fifo", "folder", "link-to-device", "socket"}) {
        EXPECT_EQ(media::OutputStream::Open(targets.Path(name).string(), error), nullptr) << name;
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    }
    EXPECT_TRUE(media::OutputStream::Open("-", error)->ToStandardOutput());
}

// The made-up name has the look of a temporary but was never handed out by TemporaryOutput, so a
// fitting name is not enough to be opened.
TEST(OutputTarget, OnlyTheLayersOwnTemporariesOpenForWriting) {
    const Targets targets;
    std::string error;
    // A user's file, a device and a made-up name beside a target are refused.
    for (const fs::path& path :
         {targets.Path("file"), fs::path("/dev/null"), targets.Path(".file.qelth-1.part.png")}) {
        EXPECT_EQ(media::OpenTemporaryForWriting(path, "x.png", error), nullptr) << path;
        EXPECT_NE(error.find("is not a temporary file"), std::string::npos) << error;
    }
    // Opening a file in a truncating mode empties it at once, so the three intact bytes show that
    // the refusal came first.
    EXPECT_EQ(ReadText(targets.Path("file")), std::string("\1\2\3"));
    const std::vector<std::uint8_t> rgb(4 * 2 * 3, 9);
    // The overload that takes a path is held to the same rule: it fails and leaves the user's file
    // as it was.
    EXPECT_FALSE(media::WritePng(targets.Path("file").string(), 4, 2, rgb, error, "x.png"));
    EXPECT_EQ(ReadText(targets.Path("file")), std::string("\1\2\3"));

    // A file temporary, and a new file inside a folder temporary, open; once
    // the temporary is gone its path no longer does.
    const auto file =
        media::ResolveOutput(targets.Path("new.png").string(), OutputKind::File, error);
    const auto frames =
        media::ResolveOutput(targets.Path("frames").string(), OutputKind::Folder, error);
    ASSERT_TRUE(file && frames) << error;
    // Keeps the path beyond the block, at whose end both temporaries are destroyed uncommitted.
    fs::path gone;
    {
        auto temporary = media::TemporaryOutput::Create(*file, ".part.png", error);
        auto folder = media::TemporaryOutput::Create(*frames, ".part", error);
        ASSERT_TRUE(temporary && folder) << error;
        EXPECT_TRUE(media::WritePng(temporary->Path().string(), 4, 2, rgb, error)) << error;
        EXPECT_TRUE(media::WritePng((folder->Path() / "a.png").string(), 4, 2, rgb, error))
            << error;
        // "sub" was never created inside the folder temporary, and the open must not succeed by
        // creating it.
        EXPECT_EQ(media::OpenTemporaryForWriting(folder->Path() / "sub" / "a.png", "x", error),
                  nullptr);
        gone = temporary->Path();
    }
    EXPECT_EQ(media::OpenTemporaryForWriting(gone, "x", error), nullptr);
    // Checked after the refused open, so it also shows that the attempt did not bring the file
    // back.
    EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
}  // namespace qelth::testing
