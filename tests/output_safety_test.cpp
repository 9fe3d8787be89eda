// The program's outputs never destroy what a user owns: a target that is not
// a regular file is refused before any work, links are followed, two outputs
// may not name one file, and a failed or interrupted output leaves the old
// file as it was and nothing beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "media/child_process.hpp"
#include "tests/module_fixtures.hpp"
#include "tests/program_runner.hpp"

// Runs the real program as a child process in a folder of its own, then judges it by exit status,
// console text and what is left on disk. Most tests build a ShowFolder, which holds a song and
// things that must survive, and many compare its Listing from before and after the run.
// HiddenTemporaryIn looks for unfinished output left behind. Status 2 stands for a refused command
// line, 1 for a failure after that, and 130 for an interrupted run.
extern char** environ;

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

// Holds just the names directly in the folder, not their contents, their types or what lies
// deeper. A file overwritten in place gives the same listing, so tests that care also read the
// file or check its type.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    // A directory is read in no particular order, so the names are sorted to let two listings be
    // compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// Matches the marker anywhere in a name, since the output's own name may stand before it, as in
// ".frames.qelth-". Subfolders are not searched.
bool HiddenTemporaryIn(const fs::path& folder) {
    for (const std::string& name : Listing(folder)) {
        if (name.find(".qelth-") != std::string::npos) return true;
    }
    return false;
}

// The show's folder with one of each thing an output must never replace.
struct ShowFolder {
    TempFolder folder;
    fs::path Path(const std::string& name) const { return folder.Path() / name; }

    // Everything is made inside folder, which is constructed before this body runs. The song is
    // made under the name the program opens, so a run can get as far as its outputs.
    ShowFolder() {
        WriteBytes(Path("exel.s3m"), ShowLengthModule());
        // Opening a pipe for writing normally waits until someone reads it, and nobody does here.
        // A program that opened the pipe before checking its type would hang.
        mkfifo(Path("fifo").c_str(), 0644);
        fs::create_directory(Path("taken"));
        // The file inside makes the folder non-empty, which is what --frames refuses. An empty
        // folder is accepted, as FramesAppearOnlyWhenComplete shows.
        WriteBytes(Path("taken") / "mine.txt", {1});
        WriteBytes(Path("old.png"), {'o', 'l', 'd'});
        MakeSocketNode(Path("socket"));
        // A device node of its own (the same as /dev/null), where one may be
        // made: a broken check then destroys only this copy.
        if (geteuid() == 0) mknod(Path("device").c_str(), S_IFCHR | 0666, makedev(1, 3));
    }
};

TEST(OutputSafety, TargetsThatMustNotBeReplacedAreABadCommandLine) {
    const ShowFolder show;
    const std::vector<std::string> before = Listing(show.folder.Path());
    struct Case {
        std::string arguments;
        const char* message;
    };
    // The rows about two outputs spell one file in different ways, "a.png", "./a.png" and
    // "taken/../a.png", so comparing the arguments as plain text would miss them. A vector is used
    // because the device rows are added only where the node could be made.
    std::vector<Case> cases = {
        {"--record-wav fifo", "cannot write fifo: it is a named pipe"},
        {"--record fifo", "cannot write fifo: it is a named pipe"},
        {"--shot 0:10 fifo", "cannot write fifo: it is a named pipe"},
        {"--frames fifo", "cannot write frames to fifo: it is a named pipe"},
        {"--record-wav socket", "cannot write socket: it is a socket"},
        {"--shot 0:10 socket", "cannot write socket: it is a socket"},
        {"--record-wav taken", "cannot write taken: it is a folder"},
        {"--shot 0:10 taken", "cannot write taken: it is a folder"},
        {"--frames taken", "cannot write frames to taken: the folder is not empty"},
        {"--frames old.png", "cannot write frames to old.png: it is a file"},
        // Two outputs that end at one file.
        {"--record x.mp4 --record-wav x.mp4",
         "--record x.mp4 and --record-wav x.mp4 name the same"},
        {"--shot 0:10 a.png --shot 0:20 ./a.png", "--shot a.png and --shot ./a.png name the same"},
        {"--shot 0:10 a.png --shot 0:20 taken/../a.png", "name the same file"},
        {"--record-wav old.png --shot 0:10 old.png", "name the same file"},
        {"--frames out --shot 0:10 out/a.png", "--shot out/a.png is inside the folder of --frames"},
        // A picture needs a name.
        {"--shot 0:10 ''", "--shot needs a song time and a file"},
    };
    if (fs::exists(show.Path("device"))) {
        cases.push_back({"--record-wav device", "cannot write device: it is a character device"});
        cases.push_back({"--shot 0:10 device", "cannot write device: it is a character device"});
        cases.push_back({"--record device", "cannot write device: it is a character device"});
    }
    for (const Case& c : cases) {
        const ProgramOutcome outcome = RunProgram(show.folder.Path(), "--seed 1 " + c.arguments);
        // 2 means the command line itself was refused. The later tests expect 1 for outputs that
        // fail although the command line is well formed.
        EXPECT_EQ(outcome.status, 2) << c.arguments << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.arguments << ": " << outcome.err;
        // Before any work: the show never started, nothing was made.
        EXPECT_EQ(outcome.out, "") << c.arguments;
        EXPECT_EQ(Listing(show.folder.Path()), before) << c.arguments;
    }
    // The listing would look the same if the pipe had been replaced by a regular file of that
    // name, so its type is checked as well.
    struct stat info {};
    ASSERT_EQ(stat(show.Path("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    if (fs::exists(show.Path("device"))) {
        ASSERT_EQ(stat(show.Path("device").c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
    EXPECT_EQ(ReadText(show.Path("old.png")), "old");
}

TEST(OutputSafety, ALinkIsFollowedAndStays) {
    const ShowFolder show;
    fs::create_directory(show.Path("store"));
    WriteBytes(show.Path("store") / "sound.wav", {1});
    WriteBytes(show.Path("store") / "picture.png", {1});
    fs::create_directory(show.Path("store") / "frames");
    // A relative target is resolved from the folder that holds the link. The next link is built
    // from the folder's own path, so both forms are covered.
    fs::create_symlink("store/sound.wav", show.Path("sound.wav"));
    fs::create_symlink(show.Path("store") / "picture.png", show.Path("picture.png"));
    fs::create_symlink("store/frames", show.Path("frames"));
    const ProgramOutcome outcome =
        RunProgram(show.folder.Path(),
                   "--seed 1 --until 0:20 --record-wav sound.wav --frames frames "
                   "--shot 0:10 picture.png");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Renaming a finished file onto the link's own name would replace the link with a regular file
    // and leave the old target as it was. The link must survive and the target must change.
    for (const char* link : {"sound.wav", "picture.png", "frames"}) {
        EXPECT_TRUE(fs::is_symlink(show.Path(link))) << link;
    }
    // The targets held a single byte before the run, so these headers prove new contents. A PNG
    // starts with a byte that is not a letter, followed by "PNG", hence the offset of 1.
    EXPECT_EQ(ReadText(show.Path("store") / "sound.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(ReadText(show.Path("store") / "picture.png").substr(1, 3), "PNG");
    EXPECT_TRUE(fs::is_directory(show.Path("store") / "frames"));
    EXPECT_TRUE(fs::exists(show.Path("store") / "frames" / "frame-000000.png"));
    // An exact list, so a temporary left beside the targets fails here. The check below looks for
    // one beside the links.
    EXPECT_EQ(Listing(show.Path("store")),
              (std::vector<std::string>{"frames", "picture.png", "sound.wav"}));
    EXPECT_FALSE(HiddenTemporaryIn(show.folder.Path()));
}

TEST(OutputSafety, FramesAppearOnlyWhenComplete) {
    const ShowFolder show;
    fs::create_directory(show.Path("empty"));
    // Into a missing folder (its parents made), and into an empty one.
    const ProgramOutcome made =
        RunProgram(show.folder.Path(), "--seed 1 --until 0:10 --frames new/deeper/frames");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("frames to new/deeper/frames"), std::string::npos) << made.err;
    EXPECT_TRUE(fs::exists(show.Path("new/deeper/frames/frame-000000.png")));
    // The finished folder must be alone in its parent: a hidden one left beside it would show up
    // in this list.
    EXPECT_EQ(Listing(show.Path("new/deeper")), std::vector<std::string>{"frames"});
    const ProgramOutcome empty =
        RunProgram(show.folder.Path(), "--seed 1 --until 0:10 --frames empty");
    ASSERT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(fs::exists(show.Path("empty/frame-000000.png")));
    EXPECT_FALSE(HiddenTemporaryIn(show.folder.Path()));
}

// Writes beyond `blocks` of 512 bytes fail (EFBIG) instead of ending the
// program: a disk that fills.
RunLimits FileSizeLimit(int blocks) {
    // Going over the limit raises SIGXFSZ, which ends a process by default. A signal ignored in
    // the shell stays ignored in the program it starts, so the write returns an error instead.
    // With 8 blocks the limit is 8 x 512 = 4096 bytes a file.
    return {"trap '' XFSZ; ulimit -f " + std::to_string(blocks), 60};
}

TEST(OutputSafety, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    struct Case {
        const char* arguments;
        const char* target;  // as the message names it
        bool keepsOldFile;   // old.png stays as it was
    };
    const Case cases[] = {
        {"--shot 0:40 old.png", "old.png", true},
        {"--record-wav old.png --until 2:0", "old.png", true},
        {"--frames frames --until 2:0", "frames to frames", false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so damage done by one cannot hide in the next one's starting
        // listing.
        const ShowFolder show;
        const std::vector<std::string> before = Listing(show.folder.Path());
        // 8 blocks: the song and a few small frames fit, a picture of the
        // show or a second of sound does not.
        const ProgramOutcome outcome = RunProgramWith(
            show.folder.Path(), std::string("--seed 1 ") + c.arguments, FileSizeLimit(8));
        EXPECT_EQ(outcome.status, 1) << c.arguments << ": " << outcome.err;
        // The text runs up to the line's end, so the reason must be the last thing said on that
        // line. The target is named as the user gave it, and the next check makes sure the
        // temporary's name does not appear.
        EXPECT_NE(outcome.err.find(std::string("qelth: cannot write ") + c.target +
                                   ": the file is too large\n"),
                  std::string::npos)
            << c.arguments << ": " << outcome.err;
        EXPECT_EQ(outcome.err.find(".qelth-"), std::string::npos) << outcome.err;
        // libpng can print error lines of its own, which would come in addition to the program's
        // single message.
        EXPECT_EQ(outcome.err.find("libpng"), std::string::npos) << outcome.err;
        if (c.keepsOldFile) {
            EXPECT_EQ(ReadText(show.Path("old.png")), "old") << c.arguments;
        }
        // Covers the frames case too: although some small frames fit under the limit, no folder
        // with part of the pictures may remain.
        EXPECT_EQ(Listing(show.folder.Path()), before) << c.arguments;
    }
}

TEST(OutputSafety, AShotIntoAFolderThatCannotBeWrittenFailsBeforeAnyWork) {
    const ShowFolder show;
    fs::create_directory(show.Path("locked"));
    // Without the write bit no file can be made in the folder, while it can still be entered and
    // listed.
    fs::permissions(show.Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* arguments;
        const char* message;
        bool onlyUnprivileged;  // root may write anywhere
    };
    const Case cases[] = {
        {"--shot 0:10 no/such/a.png", "cannot write no/such/a.png: no such folder", false},
        {"--shot 0:10 old.png/a.png", "cannot write old.png/a.png: a part of the path is not a",
         false},
        {"--shot 0:10 locked/a.png", "cannot write locked/a.png: permission denied", true},
    };
    for (const Case& c : cases) {
        if (c.onlyUnprivileged && geteuid() == 0) continue;
        const ProgramOutcome outcome = RunProgram(show.folder.Path(), c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.arguments;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.arguments << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.arguments;
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so this line is reached
    // even after a failure and the folder gets its rights back before show is destroyed.
    fs::permissions(show.Path("locked"), fs::perms::owner_all);
}

TEST(OutputSafety, AnInterruptedFramesExportLeavesNothing) {
    const ShowFolder show;
    const std::vector<std::string> before = Listing(show.folder.Path());
    const std::string binary = QELTH_BINARY;
    // No --until is given, so the export is not cut short by a position and there is time to
    // interrupt it. The strings are owned by binary and by literals, which outlive the call, and
    // the null pointer ends the list.
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("--frames"),
                               const_cast<char*>("frames"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child only, the test keeps its own. It happens before the program
    // is started, so a relative path in binary would be looked up from the new folder.
    posix_spawn_file_actions_addchdir_np(&actions, show.folder.Path().c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than -1, so 0 is the only success. The
    // child gets the test's own environment.
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait until frames are being written into the hidden folder.
    bool writing = false;
    // At most 500 waits of 10 ms, about 5 seconds, so a program that writes nothing fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& name : Listing(show.folder.Path())) {
            // rfind with position 0 matches only at the start of the name. Waiting for frame 10
            // makes sure the interrupt comes with several pictures already on disk to be cleaned
            // up.
            if (name.rfind(".frames.qelth-", 0) == 0 &&
                fs::exists(show.Path(name) / "frame-000010.png"))
                writing = true;
        }
    }
    // EXPECT and not ASSERT: the test must go on to stop the child and wait for it, or the child
    // would be left running.
    EXPECT_TRUE(writing);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The program has to catch the signal, clean up and exit by itself. Dying of SIGINT directly
    // would make WIFEXITED false. 130 is the shell's custom of 128 plus the signal's number, 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(Listing(show.folder.Path()), before);
    EXPECT_FALSE(HiddenTemporaryIn(show.folder.Path()));
}

// An "ffmpeg" that says one line, as ffmpeg does on failure, and exits (or
// ends as `ending` makes it).
fs::path FakeFfmpeg(const fs::path& folder, const std::string& line,
                    const std::string& ending = "exit 1") {
    const fs::path tools = folder / "tools";
    fs::create_directories(tools);
    std::ofstream script(tools / "ffmpeg");
    // The line is put between double quotes, so the shell expands variables in it: a case may
    // write $last to quote the output path it was given. In an ending, $$ is the script's own
    // process, so "kill -KILL $$" makes it kill itself.
    script << "#!/bin/sh\n"
           << "for last in \"$@\"; do :; done\n"  // the output file: the last argument
           << "echo \"" << line << "\" >&2\n"
           << ending << "\n";
    // Closing writes out the buffer, and Linux refuses to run a file that is still open for
    // writing.
    script.close();
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    return tools;
}

TEST(OutputSafety, FfmpegsLinesAreQuotedInOneLineOfOurOwn) {
    struct Case {
        const char* says;
        const char* message;
        // Rows that leave this out get a plain failure. The rows that set it test how an ending by
        // signal is worded.
        const char* ending = "exit 1";
    };
    // With nothing said, the script still prints an empty line, which must not be quoted. In the
    // last row the reason is recognised in ffmpeg's words and put first as "disk full", and the
    // path it printed must appear as a.mp4.
    const Case cases[] = {
        // Killed (as by the out-of-memory killer): the signal is named.
        {"",
         "qelth: cannot write a.mp4: ffmpeg stopped taking the video (killed by signal 9 "
         "(SIGKILL; out of memory?))\n",
         "kill -KILL $$"},
        {"",
         "qelth: cannot write a.mp4: ffmpeg stopped taking the video (killed by signal 15 "
         "(SIGTERM))\n",
         "kill -TERM $$"},
        {"[libx264 @ 0x5555] invalid width x height",
         "qelth: cannot write a.mp4: ffmpeg stopped taking the video: ffmpeg says: [libx264 @ "
         "0x5555] invalid width x height\n"},
        {"$last: No space left on device",
         "qelth: cannot write a.mp4: disk full (ffmpeg stopped taking the video: ffmpeg says: "
         "a.mp4: No space left on device)\n"},
    };
    for (const Case& c : cases) {
        const ShowFolder show;
        const fs::path tools = FakeFfmpeg(show.folder.Path(), c.says, c.ending);
        const ProgramOutcome outcome =
            RunProgram(show.folder.Path(), "--seed 1 --record a.mp4", tools.string());
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        // ffmpeg's own line never reaches the console by itself.
        EXPECT_EQ(outcome.err, c.message);
        // The script writes no video and fails, so neither the target nor a temporary may exist
        // afterwards.
        EXPECT_FALSE(fs::exists(show.Path("a.mp4")));
        EXPECT_FALSE(HiddenTemporaryIn(show.folder.Path()));
    }
}

TEST(OutputSafety, AModuleThatIsNotARegularFileFailsAtOnce) {
    const ShowFolder show;
    struct Case {
        const char* name;
        // A std::function, because the last case captures show to link to its pipe. Both live
        // until the end of the test, so the reference stays valid.
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a named pipe", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a link to a named pipe",
         [&show](const fs::path& p) { fs::create_symlink(show.Path("fifo"), p); }},
    };
    for (const Case& c : cases) {
        // A plain folder instead of a ShowFolder, which already has a song under this name.
        TempFolder folder;
        c.make(folder.Path() / "exel.s3m");
        const ProgramOutcome outcome =
            RunProgramWith(folder.Path(), "--headless --until 0:10", {"", 20});
        EXPECT_EQ(outcome.status, 1) << c.name;
        // All four kinds must end in the same two lines on standard output. Opening a pipe to read
        // normally waits for a writer, and /dev/zero has no end, so the type has to be noticed
        // before the song is read.
        EXPECT_EQ(outcome.out, "Screwing system...\nMIDAS Error: File does not exist\n") << c.name;
        EXPECT_EQ(outcome.err, "") << c.name;
    }
}

}  // namespace
}  // namespace qelth::testing
