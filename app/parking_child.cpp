/*
 * Runs a second copy of the program and gathers the records it writes on its output pipe. Poll and
 * Finish both go through Read, which appends the bytes to pending_ and lets run::TakeRecords move
 * them into show_. Once closed_ is set the pipe is not read again.
 */
#include "app/parking_child.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qelth::app {

std::unique_ptr<ParkingChild> ParkingChild::Start(const std::string& program,
                                                  const std::vector<std::string>& showArguments,
                                                  std::string& error) {
    std::vector<std::string> arguments{program, "--park-states"};
    arguments.insert(arguments.end(), showArguments.begin(), showArguments.end());
    std::unique_ptr<media::ChildProcess> process =
        media::ChildProcess::Start(arguments, error, true);
    if (!process) return nullptr;
    // It reads no orders.
    process->CloseInput();
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ParkingChild>(new ParkingChild(std::move(process)));
}

bool ParkingChild::Read(bool wait, std::string& error) {
    if (closed_) return true;
    if (wait) {
        // Sleeps without a time limit; a signal that cuts the wait short starts it again.
        pollfd ready{process_->Output(), POLLIN, 0};
        while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
        }
    }
    char chunk[1 << 16];
    while (true) {
        const ssize_t got = ::read(process_->Output(), chunk, sizeof chunk);
        if (got > 0) {
            pending_.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // The pipe is empty for now but still open, so what has come is handled below.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        closed_ = true;  // the end of the pipe, or an error on it
        break;
    }
    if (!run::TakeRecords(pending_, show_, error)) return false;
    // The pipe's end is a failure only when the show's end record has not arrived.
    if (closed_ && !Complete()) {
        const int status = process_->Finish();
        const std::string last = process_->LastMessage();
        error = "the copy making the parked states ended (status " + std::to_string(status) +
                ") before the show's end" + (last.empty() ? "" : ": " + last);
        return false;
    }
    return true;
}

bool ParkingChild::Poll(std::string& error) {
    return Read(false, error);
}

// Having the whole show is not enough: the copy must also exit with status 0.
bool ParkingChild::Finish(std::string& error) {
    while (!closed_ && !Complete()) {
        if (!Read(true, error)) return false;
    }
    if (!Read(false, error)) return false;
    const int status = process_->Finish();
    if (status != 0) {
        error = "the copy making the parked states failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace qelth::app
