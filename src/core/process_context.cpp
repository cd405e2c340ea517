#include "core/process_context.hpp"

#include <omp.h>

namespace zavro {

process_context_record process_context;

void init_process_context() {
    process_context = process_context_record{};
    process_context.thread_count = omp_get_num_procs();
    omp_set_num_threads(process_context.thread_count);
}

namespace {
// Before `main`: the start line prints the thread count.
const bool process_context_ready = (init_process_context(), true);
}  // namespace

}  // namespace zavro
