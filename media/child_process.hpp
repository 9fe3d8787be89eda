// A helper program started as a child process with an argument vector (never
// through a shell), fed through a pipe on its standard input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelth::media {

// How a process ended, from its wait status, in the user's words: "exit
// status 3", or "killed by signal 9 (SIGKILL; out of memory?)" (the kernel's
// out-of-memory killer sends SIGKILL).
std::string DescribeWaitStatus(int waitStatus);

// The full path of `program` as the PATH environment variable finds it, or
// nothing when no folder on PATH holds an executable of that name.
std::optional<std::string> FindInPath(const std::string& program);

class ChildProcess {
  public:
    // Starts arguments[0] (looked up in PATH) with its standard input reading
    // from a pipe. Its standard output and error are kept off the console, in
    // memory, for LastMessage. It runs in a process group of its own, so the
    // terminal's Ctrl+C does not reach it. Returns nullptr with `error` set
    // when it cannot be started. With `readOutput` its standard output goes
    // to a pipe that Output() reads instead.
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments,
                                               std::string& error, bool readOutput = false);
    // Kills a child that has not been finished.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes all bytes to the child's standard input; false once the child
    // has stopped reading (it exited or failed).
    bool Write(const void* data, std::size_t bytes);
    // Closes the child's standard input (it sees the end of its input).
    void CloseInput();
    // Closes the child's standard input and waits for it: its exit status,
    // or -1 when it did not exit normally.
    int Finish();
    // The exit status (as Finish) once the child has ended; nothing while it
    // runs. Does not wait.
    std::optional<int> Ended();
    // The reading end of the child's standard output (-1 without readOutput):
    // non-blocking, closed with the object.
    int Output() const { return output_; }
    pid_t Pid() const { return pid_; }
    // Ends the child at once and reaps it.
    void Kill();
    // The last line the child has written so far (its output and error), or
    // "" when it wrote none.
    std::string LastMessage() const;
    // How the child ended (DescribeWaitStatus) once it has been reaped, or
    // "" while it runs.
    std::string HowItEnded() const;
    // Sends `signal` to a child not yet reaped, without waiting; a write to
    // it under way on another thread then fails once it is gone.
    void Signal(int signal);

  private:
    ChildProcess(pid_t pid, int input, int output, int messages)
        : pid_(pid), input_(input), output_(output), messages_(messages) {}
    static int StatusOf(int waitStatus);
    pid_t pid_;
    int input_;
    int output_;
    int messages_;  // an in-memory file the child writes its output to
    // Records the end of a reaped child.
    int Reaped(int waitStatus);
    bool reaped_ = false;
    int status_ = -1;
    std::optional<int> waitStatus_;  // as waitpid gave it
};

}  // namespace qelth::media
