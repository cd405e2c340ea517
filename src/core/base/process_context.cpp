// Process-wide settings that outlive single runs.
#include "core/base/process_context.hpp"

#include <cstdlib>
#include <omp.h>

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
}  // namespace

}  // namespace zavro
