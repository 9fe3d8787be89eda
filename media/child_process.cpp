/*
 * Starts a helper with posix_spawnp and deals with it through descriptors: a pipe feeds its
 * standard input, and an in-memory file, or a second pipe for its output, takes what it prints.
 * Start makes the descriptors and leaves the parent's ends to the object, Write feeds the child,
 * and Finish, Ended or Kill collects it with waitpid. A child can be collected once only, so these
 * share reaped_, and after it is set nothing waits for the pid or signals it again.
 */
#include "media/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace qelth::media {

std::string DescribeWaitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
    if (!WIFSIGNALED(waitStatus)) return "ended in an unknown way";
    const int signal = WTERMSIG(waitStatus);
    std::string text = "killed by signal " + std::to_string(signal);
    // glibc gives the name without its prefix ("KILL" for 9), and null for a number that has none.
    const char* name = sigabbrev_np(signal);
    if (name == nullptr) return text;
    text.append(" (SIG").append(name);
    if (signal == SIGKILL) text.append("; out of memory?");
    return text + ")";
}

std::optional<std::string> FindInPath(const std::string& program) {
    // A name with a slash is a path already: it is checked as it stands and PATH is not searched.
    if (program.find('/') != std::string::npos) {
        if (access(program.c_str(), X_OK) == 0) return program;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view folders(path);
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry means the current folder: in "/usr/bin::/opt" the second round tries "./"
        // and the program's name.
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        struct stat info {};
        // Folders usually pass the access test for X_OK too, so the candidate must also be a
        // regular file.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        // Without a colon, substr took the whole rest as the last folder, so the loop may end only
        // after that lookup.
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& arguments,
                                                  std::string& error, bool readOutput) {
    if (arguments.empty()) {
        error = "no program to start";
        return nullptr;
    }
    int pipeEnds[2];
    // Close-on-exec from the start: a child that another thread spawns meanwhile must not inherit
    // the writing end, or this child would not see the end of its input while that copy is open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // A file rather than a pipe, so the child never blocks because nobody reads its messages, and
    // they can still be read after it has ended.
    const int messages = memfd_create("child-messages", MFD_CLOEXEC);
    if (messages < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        error =
            std::string("cannot make a buffer for the helper's messages: ") + std::strerror(errno);
        return nullptr;
    }
    int outputEnds[2] = {-1, -1};
    if (readOutput && pipe2(outputEnds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        close(messages);
        return nullptr;
    }
    // The pointers borrow the strings of `arguments`, which outlive the spawn; the list must end
    // with a null pointer.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the child's standard input (and output)
    // only.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    // Without readOutput both streams share one open file and its offset, so their lines follow
    // each other instead of overwriting. With it, the file receives standard error alone.
    posix_spawn_file_actions_adddup2(&actions, readOutput ? outputEnds[1] : messages,
                                     STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
    // A process group of its own: Ctrl+C in the terminal reaches this
    // program, which decides what becomes of the child, and not the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    // The error number is the return value and not errno, hence strerror(failed) below.
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up the child's ends: a pipe reports a missing reader, or the end of its
    // data, only when no copy of the other end is open.
    close(pipeEnds[0]);
    if (readOutput) {
        close(outputEnds[1]);
        // The two ends of a pipe have separate status flags, so the child's standard output stays
        // blocking.
        fcntl(outputEnds[0], F_SETFL, fcntl(outputEnds[0], F_GETFL) | O_NONBLOCK);
    }
    // A deeper pipe (best effort): fewer wake-ups per picture of a video.
    fcntl(pipeEnds[1], F_SETPIPE_SZ, 1 << 20);
    // Looked at only now, when the child's ends are closed either way and just the parent's are
    // left to clean up.
    if (failed != 0) {
        close(pipeEnds[1]);
        if (readOutput) close(outputEnds[0]);
        close(messages);
        error = "cannot start " + arguments[0] + ": " + std::strerror(failed);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(
        new ChildProcess(pid, pipeEnds[1], outputEnds[0], messages));
}

int ChildProcess::StatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

// The raw status is kept beside the plain one because StatusOf turns each death by a signal into
// -1; HowItEnded needs the signal's number.
int ChildProcess::Reaped(int waitStatus) {
    reaped_ = true;
    waitStatus_ = waitStatus;
    return status_ = StatusOf(waitStatus);
}

std::string ChildProcess::HowItEnded() const {
    return waitStatus_ ? DescribeWaitStatus(*waitStatus_) : "";
}

std::optional<int> ChildProcess::Ended() {
    if (reaped_) return status_;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // With WNOHANG, 0 means the child still runs. A negative result other than EINTR means there
    // is nothing to collect, which is recorded as an end with status -1.
    if (done == 0) return std::nullopt;
    if (done > 0) return Reaped(status);
    reaped_ = true;
    return status_ = -1;
}

ChildProcess::~ChildProcess() {
    // Also collects a child that has ended by itself but was never waited for, so no zombie stays
    // behind.
    if (!reaped_) Kill();
    CloseInput();
    if (output_ >= 0) close(output_);
    close(messages_);
}

std::string ChildProcess::LastMessage() const {
    // Only the end matters: the last line says what went wrong.
    constexpr off_t Tail = 4096;
    struct stat info {};
    if (fstat(messages_, &info) != 0 || info.st_size == 0) return "";
    // At most the last 4096 bytes are read: of 5000, those from offset 904 on.
    const off_t from = info.st_size > Tail ? info.st_size - Tail : 0;
    std::string text(static_cast<std::size_t>(info.st_size - from), '\0');
    // pread leaves the file offset alone. The child writes through the same offset, so moving it
    // here would make its next message land in the wrong place.
    const ssize_t got = pread(messages_, text.data(), text.size(), from);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // Line ends at the back go first, so that the search below finds the break before the last
    // line: "start\nbad file\n" gives "bad file". A carriage return counts as a break too.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const std::size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

bool ChildProcess::Write(const void* data, std::size_t bytes) {
    const auto* next = static_cast<const std::uint8_t*>(data);
    while (bytes > 0 && input_ >= 0) {
        // A pipe may take only part of the data, so the loop goes on from where the write stopped.
        // With the input already closed, the result is true only for zero bytes.
        const ssize_t written = write(input_, next, bytes);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;  // EPIPE: the child stopped reading
        }
        next += written;
        bytes -= static_cast<std::size_t>(written);
    }
    return bytes == 0;
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

int ChildProcess::Finish() {
    // Must come before the wait: a child that reads to the end of its input would otherwise never
    // end, and waitpid would never return.
    CloseInput();
    if (reaped_) return status_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            reaped_ = true;
            return status_ = -1;
        }
    }
    return Reaped(status);
}

void ChildProcess::Signal(int signal) {
    // Once reaped, the pid may belong to another process; until then the kernel keeps it reserved,
    // even if the child has ended.
    if (!reaped_) kill(pid_, signal);
}

void ChildProcess::Kill() {
    CloseInput();
    if (reaped_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

}  // namespace qelth::media
