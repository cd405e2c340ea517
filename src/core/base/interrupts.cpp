// Interrupts: SIGINT and SIGTERM end a run in order, not in the middle of a write.
#include "core/base/interrupts.hpp"

#include <csignal>
#include <unistd.h>

#include <atomic>

namespace zavro {

namespace {

// Written by the handler, read by the run loop: lock-free, so the handler
// may touch it.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_interrupt(int signal_number) {
    int expected = 0;
    if (noted_signal.compare_exchange_strong(expected, signal_number)) return;
    // A second signal: the user wants out now. Nothing that needs a lock or
    // a buffer may run here; the kernel releases the folder lock.
    _exit(128 + signal_number);
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes interrupted by the signal go on: the loop stops at
    // its next check, not in the middle of a line.
    action.sa_flags = SA_RESTART;
    // A SIGINT that the parent ignores (a job started in the background by a
    // shell without job control) stays ignored: the terminal's interrupt is
    // not meant for it.
    struct sigaction inherited {};
    if (sigaction(SIGINT, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN)
        sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupt_signal() { return noted_signal.load(); }

int interrupt_exit_status() {
    const int s = noted_signal.load();
    return s == 0 ? 0 : 128 + s;
}

const char* interrupt_signal_name() {
    switch (noted_signal.load()) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case 0: return "";
    default: return "a signal";
    }
}

void clear_interrupt() { noted_signal.store(0); }

}  // namespace zavro
