// Process-wide settings that outlive single runs.
#include "core/base/process_context.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <new>
#include <omp.h>
#include <pthread.h>
#include <string>
#include <vector>

#include "core/base/run_warning_sink.hpp"

namespace zavro {

process_context_record process_context;
bool web_mode = false;

void init_process_context() {
    process_context = process_context_record{};
    // A thread count the user set in the environment stands (the parallel
    // runtime has read it); without one, one thread per processor.
    const char* from_environment = std::getenv("OMP_NUM_THREADS");
    if (from_environment != nullptr && from_environment[0] != '\0') {
        process_context.thread_count = omp_get_max_threads();
    } else {
        process_context.thread_count = omp_get_num_procs();
        omp_set_num_threads(process_context.thread_count);
    }
}

namespace {
// Before `main`: the start line prints the thread count.
const bool process_context_ready = (init_process_context(), true);

// The widest team the runtime has started in this process.
int started_team = 1;
// The team a refused trial left the runtime with, and what it said: every
// later run of the process that runs with that team says it again, as a
// fresh process would.
int refused_team = 0;
std::string refusal_warning;

// The stack of each of the runtime's threads as the user set it, bytes: a
// count with an optional unit B, K, M or G (K when none), the standard
// setting first. 0 when none is set (or it cannot be read): the threads
// then take the system's default, as the runtime's own do.
std::size_t runtime_stack_size() {
    for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
        const char* text = std::getenv(name);
        if (text == nullptr) continue;
        while (std::isspace(static_cast<unsigned char>(*text))) ++text;
        char* end = nullptr;
        errno = 0;
        const unsigned long long count = std::strtoull(text, &end, 10);
        if (errno != 0 || end == text) return 0;
        while (std::isspace(static_cast<unsigned char>(*end))) ++end;
        int shift = 10;
        if (*end != '\0') {
            switch (std::tolower(static_cast<unsigned char>(*end))) {
            case 'b': shift = 0; break;
            case 'k': shift = 10; break;
            case 'm': shift = 20; break;
            case 'g': shift = 30; break;
            default: return 0;
            }
            ++end;
            while (std::isspace(static_cast<unsigned char>(*end))) ++end;
            if (*end != '\0') return 0;
        }
        if (count > (~0ULL >> shift)) return 0;
        return static_cast<std::size_t>(count << shift);
    }
    return 0;
}

void* wait_at_gate(void* gate) {
    static_cast<std::latch*>(gate)->wait();
    return nullptr;
}

// How many threads, the calling one included, the system lets the process
// hold at once, up to `wanted`: the others are started with the runtime's
// stack, all wait until the last has started, and end. `reason` is the
// system's reason for the first thread refused (0 when none was).
int startable_threads(int wanted, int& reason) {
    reason = 0;
    if (wanted <= 1) return 1;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return wanted;
    const std::size_t stack = runtime_stack_size();
    if (stack > 0) ::pthread_attr_setstacksize(&attributes, stack);
    std::latch gate(1);
    std::vector<pthread_t> started;
    while (static_cast<int>(started.size()) + 1 < wanted) {
        pthread_t thread;
        const int refused = ::pthread_create(&thread, &attributes, wait_at_gate, &gate);
        if (refused != 0) {
            reason = refused;
            break;
        }
        try {
            started.push_back(thread);
        } catch (const std::bad_alloc&) {
            ::pthread_detach(thread);
            reason = ENOMEM;
            break;
        }
    }
    gate.count_down();
    for (pthread_t thread : started) ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attributes);
    return static_cast<int>(started.size()) + 1;
}

}  // namespace

void start_worker_threads() {
    const int wanted = std::min(omp_get_max_threads(), omp_get_thread_limit());
    if (wanted <= started_team) {
        if (wanted == refused_team) emit_run_warning(refusal_warning);
        return;
    }
    int reason = 0;
    const int team = startable_threads(wanted, reason);
    if (team < wanted) {
        omp_set_num_threads(team);
        char text[400];
        std::snprintf(text, sizeof text,
                      "\nWarning: the system let ZAVRO start only %d of the %d threads asked for (OMP_NUM_THREADS "
                      "or the NUM_THREADS card): %s. The run goes on with %d thread%s.\n",
                      team, wanted, std::strerror(reason), team, team == 1 ? "" : "s");
        refused_team = team;
        refusal_warning = text;
        emit_run_warning(refusal_warning);
    }
    // The team starts now, while the room the trial found is free; the
    // runtime keeps its threads for the run's loops and the later runs'.
#pragma omp parallel num_threads(team)
    {
    }
    started_team = std::max(started_team, team);
}

}  // namespace zavro
