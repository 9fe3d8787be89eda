// The program in a real X session (Xvfb, started by the test): the ways a
// window goes away mid-show all end it as closing it does: ESC held, the
// running scene finishes, the credits, exit status 0.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.hpp"
#include "run/parked_states.hpp"
#include "tests/program_runner.hpp"

namespace qelth::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The first program named `name` on PATH, or nothing.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// A private X server for the test's lifetime.
class XvfbSession {
  public:
    explicit XvfbSession(const std::string& xvfb) {
        for (int attempt = 0; attempt < 5 && display_ == nullptr; ++attempt) {
            name_ = std::to_string(200 + (getpid() + attempt * 7) % 500);
            name_.insert(name_.begin(), ':');
            server_ = fork();
            if (server_ == 0) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                execl(xvfb.c_str(), "Xvfb", name_.c_str(), "-screen", "0", "1024x768x24",
                      "-nolisten", "tcp", static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 50 && display_ == nullptr; ++i) {
                std::this_thread::sleep_for(100ms);
                display_ = XOpenDisplay(name_.c_str());
                int status = 0;
                if (display_ == nullptr && waitpid(server_, &status, WNOHANG) == server_) break;
            }
            if (display_ == nullptr) Stop();
        }
        // A window may go between listing it and asking for its name (the
        // program replaces its first X window): Xlib's default handler
        // would end the test on that BadWindow.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XvfbSession() {
        if (display_ != nullptr) XCloseDisplay(display_);
        Stop();
    }
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    Display* Connection() const { return display_; }
    const std::string& Name() const { return name_; }

    // The viewable top-level window named `title`, or 0.
    Window FindWindow(const char* title) const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) ==
            0) {
            return 0;
        }
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(display_, children[i], &name) != 0 && name != nullptr &&
                std::string(name) == title &&
                XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            if (name != nullptr) XFree(name);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

  private:
    void Stop() {
        if (server_ <= 0) return;
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }
    std::string name_;
    pid_t server_ = -1;
    Display* display_ = nullptr;
};

// Waits for `program` to end, at most `limit`; kills it after that. Its
// wait status.
int WaitOrKill(pid_t program, std::chrono::milliseconds limit) {
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (waitpid(program, &status, WNOHANG) != program) {
        if (std::chrono::steady_clock::now() > until) {
            kill(program, SIGKILL);
            waitpid(program, &status, 0);
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    return status;
}

enum class Ending { DestroyedByAnotherClient, Terminated };

TEST(LiveWindow, AWindowThatGoesAwayEndsTheShowWithTheCredits) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "needs Xvfb (Debian package xvfb)";
    for (const Ending ending : {Ending::DestroyedByAnotherClient, Ending::Terminated}) {
        SCOPED_TRACE(ending == Ending::Terminated ? "SIGTERM" : "XDestroyWindow");
        XvfbSession session(xvfb);
        ASSERT_NE(session.Connection(), nullptr) << "Xvfb did not start";
        const fs::path folder =
            fs::temp_directory_path() / ("qelth-window-" + std::to_string(getpid()));
        fs::create_directories(folder);
        fs::copy_file(QELTH_SONG_FILE, folder / "exel.s3m", fs::copy_options::overwrite_existing);
        const pid_t program = fork();
        if (program == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("DISPLAY", session.Name().c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");  // the X server above, whatever the test runner set
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execl(QELTH_BINARY, "qelth", "--seed", "1", "--stats", static_cast<char*>(nullptr));
            _exit(127);
        }
        Window window = 0;
        for (int i = 0; i < 100 && window == 0; ++i) {
            std::this_thread::sleep_for(100ms);
            window = session.FindWindow("qelth");
        }
        EXPECT_NE(window, 0u) << "the window never appeared";
        std::this_thread::sleep_for(1s);  // the show is under way
        if (ending == Ending::Terminated || window == 0) {
            kill(program, SIGTERM);
        } else {
            XDestroyWindow(session.Connection(), window);
            XSync(session.Connection(), False);
        }
        const int status = WaitOrKill(program, 30s);
        const std::string out = ReadText(folder / "out.txt");
        const std::string err = ReadText(folder / "err.txt");
        fs::remove_all(folder);
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_EQ(out, ShowConsoleText) << err;
        EXPECT_NE(err.find("qelth: stats: frames="), std::string::npos) << err;
        EXPECT_EQ(err.find("BadWindow"), std::string::npos) << err;
    }
}

// --start in the window: quiet up to the moment, then the show in real time
// from there to its end by itself (8 s of the 276 s show).
TEST(LiveWindow, AStartMomentPlaysTheShowFromThere) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "needs Xvfb (Debian package xvfb)";
    const struct {
        const char* at;
        int status;
        const char* message;
    } cases[] = {
        {"268", 0, "qelth: stats: frames="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        XvfbSession session(xvfb);
        ASSERT_NE(session.Connection(), nullptr) << "Xvfb did not start";
        const fs::path folder =
            fs::temp_directory_path() / ("qelth-start-window-" + std::to_string(getpid()));
        fs::create_directories(folder);
        fs::copy_file(QELTH_SONG_FILE, folder / "exel.s3m", fs::copy_options::overwrite_existing);
        const auto began = std::chrono::steady_clock::now();
        const pid_t program = fork();
        if (program == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("DISPLAY", session.Name().c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execl(QELTH_BINARY, "qelth", "--seed", "1", "--stats", "--start", c.at,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const int status = WaitOrKill(program, 60s);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const std::string out = ReadText(folder / "out.txt");
        const std::string err = ReadText(folder / "err.txt");
        fs::remove_all(folder);
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(out, ShowConsoleText) << err;
        EXPECT_LT(took, 40.0);
        if (c.status == 0) {
            EXPECT_GT(took, 7.0);  // the last 7.9 s in real time
        }
    }
}

// A viewable top-level window titled `title` (in any encoding: SDL names
// its message box in UTF-8, which XFetchName does not return) that is
// smaller than the show's window, or 0.
Window FindMessageBox(Display* display, const char* title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XTextProperty name{};
        XWindowAttributes attributes{};
        if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr &&
            std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title &&
            XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.width < 640) {
            found = children[i];
        }
        if (name.value != nullptr) XFree(name.value);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Started from a desktop menu nobody reads stdout: a show that fails also
// shows its line in a message box (a small window named "qelth" once the
// show's own window is gone), and the console text stays as it is.
TEST(LiveWindow, AFailureWithoutATerminalAlsoShowsItsLineInAMessageBox) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "needs Xvfb (Debian package xvfb)";
    struct Case {
        const char* name;
        std::string song;  // exel.s3m in the folder; empty: none
        std::string line;  // the console's last line
    };
    const Case cases[] = {
        {"no song", "", "MIDAS Error: File does not exist"},
        {"not a module", std::string(2000, 'x'), "Error: Unknown module format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XvfbSession session(xvfb);
        ASSERT_NE(session.Connection(), nullptr) << "Xvfb did not start";
        const fs::path folder =
            fs::temp_directory_path() / ("qelth-box-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (!c.song.empty()) {
            std::FILE* song = std::fopen((folder / "exel.s3m").c_str(), "wb");
            ASSERT_NE(song, nullptr);
            std::fwrite(c.song.data(), 1, c.song.size(), song);
            std::fclose(song);
        }
        const pid_t program = fork();
        if (program == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("DISPLAY", session.Name().c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execl(QELTH_BINARY, "qelth", "--seed", "1", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The box: a window named "qelth" smaller than the show's window,
        // while the program waits for it to be closed.
        Window box = 0;
        for (int i = 0; i < 150 && box == 0; ++i) {
            std::this_thread::sleep_for(100ms);
            box = FindMessageBox(session.Connection(), "qelth");
        }
        EXPECT_NE(box, 0u) << "no message box appeared";
        int status = -1;
        EXPECT_EQ(waitpid(program, &status, WNOHANG), 0) << "the program did not wait for the box";
        if (box != 0) {
            // Closed as a window manager closes it.
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = box;
            close.xclient.message_type = XInternAtom(session.Connection(), "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] =
                static_cast<long>(XInternAtom(session.Connection(), "WM_DELETE_WINDOW", False));
            close.xclient.data.l[1] = CurrentTime;
            XSendEvent(session.Connection(), box, False, NoEventMask, &close);
            XSync(session.Connection(), False);
        }
        status = WaitOrKill(program, 10s);
        const std::string out = ReadText(folder / "out.txt");
        const std::string err = ReadText(folder / "err.txt");
        fs::remove_all(folder);
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        EXPECT_EQ(out, "Screwing system...\n" + c.line + "\n") << err;
    }
}

// Runs `tool` with `arguments` on the session's display and waits for it.
bool RunOn(const XvfbSession& session, const std::string& tool,
           const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", session.Name().c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits until `parent` has no child process still running (zombies aside),
// for at most `limit`.
bool ChildrenDone(pid_t parent, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        bool running = false;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
            const std::string stat = ReadText(entry.path() / "stat");
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos || close + 4 >= stat.size()) continue;
            const char state = stat[close + 2];
            const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
            running = running || (ppid == parent && state != 'Z');
        }
        if (!running) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The files the program said it saved ("qelth: saved the picture as PATH"),
// in order.
std::vector<std::string> SavedPictures(const std::string& err) {
    const std::string said = "qelth: saved the picture as ";
    std::vector<std::string> pictures;
    for (std::size_t at = err.find(said); at != std::string::npos; at = err.find(said, at + 1)) {
        const std::size_t start = at + said.size();
        pictures.push_back(ReadText(err.substr(start, err.find('\n', start) - start)));
    }
    return pictures;
}

// The window's show keys under a real X server, keys pressed as a user
// presses them (XTest, through xdotool): PageDown three times from the start
// goes to the fourth scene, where F12 saves a picture the offline machine
// makes there for the same seed; a paused show keeps its picture (F12 twice,
// a second apart, saves the same one); ESC ends the show with the credits.
TEST(LiveWindow, KeysSeekToTheFourthSceneAndPause) {
    const std::string xvfb = FindOnPath("Xvfb");
    const std::string xdotool = FindOnPath("xdotool");
    if (xvfb.empty() || xdotool.empty())
        GTEST_SKIP() << "needs Xvfb and xdotool (Debian packages xvfb, xdotool)";
    XvfbSession session(xvfb);
    ASSERT_NE(session.Connection(), nullptr) << "Xvfb did not start";
    const fs::path folder = fs::temp_directory_path() / ("qelth-keys-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "frames-parent");
    fs::copy_file(QELTH_SONG_FILE, folder / "exel.s3m", fs::copy_options::overwrite_existing);
    const pid_t program = fork();
    if (program == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        setenv("DISPLAY", session.Name().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execl(QELTH_BINARY, "qelth", "--seed", "1", "--stats", static_cast<char*>(nullptr));
        _exit(127);
    }
    Window window = 0;
    for (int i = 0; i < 100 && window == 0; ++i) {
        std::this_thread::sleep_for(100ms);
        window = session.FindWindow("qelth");
    }
    EXPECT_NE(window, 0u) << "the window never appeared";
    const auto key = [&](const char* name) { EXPECT_TRUE(RunOn(session, xdotool, {"key", name})); };
    // The copy of the program that parks the scene starts has done so.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(ChildrenDone(program, 60s)) << "the parking copy did not end";
    // Each seek lands well before the next key (a key before that would
    // seek from the same place again).
    for (int i = 0; i < 3; ++i) {
        key("Next");
        std::this_thread::sleep_for(2s);
    }
    key("F12");
    key("space");
    std::this_thread::sleep_for(500ms);
    key("F12");
    std::this_thread::sleep_for(1s);
    key("F12");
    // Held as a hand holds it: the demo looks at its keys once a frame.
    EXPECT_TRUE(RunOn(session, xdotool, {"keydown", "Escape"}));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(RunOn(session, xdotool, {"keyup", "Escape"}));
    const int status = WaitOrKill(program, 60s);
    const std::string out = ReadText(folder / "out.txt");
    const std::string err = ReadText(folder / "err.txt");
    const std::vector<std::string> saved = SavedPictures(err);

    // The fourth scene's first 8 s as the offline machine makes them.
    run::ShowEnd end;
    std::vector<std::int64_t> starts;
    ASSERT_EQ(run::ParkShow(
                  {}, QELTH_SONG_FILE, {}, 1,
                  [&](const run::ParkedState& state) { starts.push_back(state.sample); }, end),
              0);
    ASSERT_GT(starts.size(), 4u);
    const std::string until =
        std::to_string(static_cast<double>(starts[3]) / platform::SampleRate + 8.0);
    const ProgramOutcome offline = RunProgram(
        folder, "--seed 1 --scene 4 --until " + until + " --frames frames-parent/frames");
    ASSERT_EQ(offline.status, 0) << offline.err;
    std::set<std::string> frames;
    for (const auto& entry : fs::directory_iterator(folder / "frames-parent" / "frames"))
        frames.insert(ReadText(entry.path()));
    fs::remove_all(folder);

    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(out, ShowConsoleText) << err;
    EXPECT_NE(err.find(" seeks=3 "), std::string::npos) << err;
    ASSERT_EQ(saved.size(), 3u) << err;
    EXPECT_GT(frames.size(), 100u);
    EXPECT_TRUE(frames.contains(saved[0]))
        << "the picture after the seeks is no frame of the fourth scene";
    EXPECT_TRUE(frames.contains(saved[1]));
    EXPECT_EQ(saved[1], saved[2]) << "the paused picture changed";
}

}  // namespace
}  // namespace qelth::testing
