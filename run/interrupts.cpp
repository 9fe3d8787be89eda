/*
 * Keeps the interrupt state in two process-wide flags that the handler or NoteInterrupt sets and a
 * new guard clears; destroying the guard leaves them as they are.
 */
#include "run/interrupts.hpp"

namespace qelth::run {
namespace {

volatile std::sig_atomic_t interruptRequested = 0;
volatile std::sig_atomic_t interruptSignal = 0;

void OnInterrupt(int signal) {
    // Stored before the flag, so code that sees the handler's flag finds the number too.
    interruptSignal = signal;
    interruptRequested = 1;
}

}  // namespace

bool Interrupted() {
    return interruptRequested != 0;
}

int InterruptSignal() {
    return interruptSignal;
}

void NoteInterrupt() {
    interruptRequested = 1;
}

InterruptGuard::InterruptGuard() {
    // Cleared before the handlers go in; clearing afterwards could wipe out a fresh signal.
    interruptRequested = 0;
    interruptSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &savedInt_);
    sigaction(SIGTERM, &action, &savedTerm_);
    sigaction(SIGHUP, &action, &savedHangUp_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &savedPipe_);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGTERM, &savedTerm_, nullptr);
    sigaction(SIGHUP, &savedHangUp_, nullptr);
    sigaction(SIGPIPE, &savedPipe_, nullptr);
}

}  // namespace qelth::run
