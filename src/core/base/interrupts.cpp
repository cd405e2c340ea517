// Interrupts: SIGINT, SIGTERM, SIGQUIT and SIGHUP end a run in order, not in the middle of a write.
#include "core/base/interrupts.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

#include "core/base/file_handle.hpp"

namespace zavro {

namespace {

// Written by the handler, read by the run loop: lock-free, so the handler
// may touch it.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_interrupt(int signal_number) {
    int expected = 0;
    if (noted_signal.compare_exchange_strong(expected, signal_number)) return;
    // A hang-up may come twice (from the terminal and from the shell that
    // ran in it): only a person who interrupts again insists.
    if (signal_number == SIGHUP) return;
    // A second signal: the user wants out now. Nothing that needs a lock or
    // a buffer may run here. The temporary files and the folders' lock files
    // go, so that none is left beside the outputs (the kernel releases the
    // locks themselves).
    remove_noted_temporaries();
    _exit(128 + signal_number);
}

// A reader of standard output that went away (a pager quit, `| head`) is
// no reason to stop a run: the write fails with EPIPE and the console stops,
// while the run's files are written to their end. A handler rather than
// SIG_IGN: an ignored signal stays ignored in the programs a run starts,
// which expect the default.
// The console whose reader has gone is sent to /dev/null, so that the lines
// still to come cost nothing (a stream whose write failed would try again
// with every line). Only calls a handler may make.
extern "C" void ignore_broken_pipe(int) {
    const int saved = errno;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct pollfd look {fd, POLLOUT, 0};
        if (::poll(&look, 1, 0) != 1 || (look.revents & POLLERR) == 0) continue;
        const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nothing < 0) continue;
        ::dup2(nothing, fd);
        ::close(nothing);
    }
    errno = saved;
}

// A file grown past the size limit (`ulimit -f`) is a write that fails with
// EFBIG ("File too large"), reported and handled like a full disc: the
// signal's default would end the run mid-line, its lock and temporaries
// left. A handler that does nothing rather than SIG_IGN, for the same reason
// as above: the programs a run starts get the default back.
extern "C" void ignore_file_size_limit(int) {}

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
    // The terminal's quit key (Ctrl-\) asks the run to stop like SIGTERM:
    // whole lines, a marked summary, no lock or temporary left. Ignored by
    // the parent, it stays ignored as SIGINT does.
    struct sigaction quit {};
    if (sigaction(SIGQUIT, nullptr, &quit) != 0 || quit.sa_handler != SIG_IGN)
        sigaction(SIGQUIT, &action, nullptr);
    // A closed terminal or a dropped connection: the user is gone, and the
    // run ends as at SIGTERM (its console lines now go nowhere).
    struct sigaction hang_up {};
    if (sigaction(SIGHUP, nullptr, &hang_up) != 0 || hang_up.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
    struct sigaction broken_pipe {};
    broken_pipe.sa_handler = ignore_broken_pipe;
    sigemptyset(&broken_pipe.sa_mask);
    broken_pipe.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &broken_pipe, nullptr);
    struct sigaction file_size {};
    file_size.sa_handler = ignore_file_size_limit;
    sigemptyset(&file_size.sa_mask);
    file_size.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &file_size, nullptr);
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
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case 0: return "";
    default: return "a signal";
    }
}

}  // namespace zavro
