// Program entry: the start line, the command line and the dispatch by mode.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "calibration/front_ends.hpp"
#include "calibration/run_pool.hpp"
#include "core/entry/command_line.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/folder_lock.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/process_context.hpp"
#include "core/base/replace_params.hpp"
#include "core/run/run_driver.hpp"
#include "core/entry/web_mode.hpp"

namespace {

using namespace zavro;

// Set in the environment of the program started again by
// `wait_briefly_unless_told`, and removed by it.
constexpr const char* wait_policy_marker = "ZAVRO_WAIT_POLICY_SET";

// How long an idle worker thread spins between the parallel loops before it
// sleeps, in the runtime's spins (some microseconds): long enough for the
// next loop of a step to find it awake on an idle machine, short enough that
// on a shared machine it gives its processor back at once. The runtime's own
// default spins a hundred times longer: a spinning worker then holds a
// processor that the other programs, and the run's own threads, wait for,
// and a run on a busy machine takes several times as long. Sleeping at once
// (a passive policy) costs up to a fifth of the time on an idle machine.
constexpr const char* idle_spin_count = "10000";

// Applies `idle_spin_count` unless the user chose (OMP_WAIT_POLICY or
// GOMP_SPINCOUNT). The runtime reads its settings once, when it is loaded
// before `main`, so the program starts itself again with the setting made:
// same program, same arguments, same open files, nothing read or written yet.
void wait_briefly_unless_told(char** argv) {
    if (std::getenv(wait_policy_marker) != nullptr) {
        // Started again: the runtime has read the setting. Whatever this run
        // starts (a command after each model run of a search) sees the user's
        // own environment.
        ::unsetenv("GOMP_SPINCOUNT");
        ::unsetenv(wait_policy_marker);
        return;
    }
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
    if (::setenv("GOMP_SPINCOUNT", idle_spin_count, 1) == 0 && ::setenv(wait_policy_marker, "1", 1) == 0)
        ::execv("/proc/self/exe", argv);
    // Not started again (no /proc, say): the run goes on with the runtime's
    // own policy, and the environment stays as the user gave it.
    ::unsetenv("GOMP_SPINCOUNT");
    ::unsetenv(wait_policy_marker);
}

// A run failed when its fatal flag is set or it left a code unreported.
bool run_failed(int result) { return result != 0 || error_state.fatal != 0; }

// The modes whose model runs follow one another in this process: they hold
// the working folder for their whole length, not run by run.
bool runs_many(run_mode mode) {
    switch (mode) {
    case run_mode::sce_calibration:
    case run_mode::monte_carlo:
    case run_mode::batch:
    case run_mode::local_search:
    case run_mode::multistart_search:
    case run_mode::trajectory_search:
    case run_mode::mlsl_search: return true;
    default: return false;
    }
}

// The exit status of the selected mode: 0 when everything it ran succeeded.
int dispatch(command_request& request, int count, int argc, char** argv) {
    if (!enter_control_folder(request, argv)) return 1;
    std::optional<folder_lock_hold> hold;
    // A batch holds the folder of its project file, where its runs write.
    const std::string held_folder = request.mode == run_mode::batch ? folder_of(request.input_file) : std::string();
    if (runs_many(request.mode) && !hold.emplace(held_folder.empty() ? "." : held_folder).held()) return 1;
    const run_console search_runs = request.quiet_model_runs ? run_console::quiet : run_console::full;
    switch (request.mode) {
    case run_mode::single_run:
        process_context.sends_results = 0;
        process_context.parallel_runs = 1;
        return run_failed(run_single_simulation(request.input_file, nullptr, run_console::full)) ? 1 : 0;
    case run_mode::sce_calibration:
        process_context.sends_results = 0;
        process_context.parallel_runs = request.workers;
        return run_sce_calibration(process_context, request.input_file);
    case run_mode::monte_carlo:
        process_context.sends_results = 0;
        process_context.parallel_runs = request.workers;
        return run_monte_carlo(process_context, count, request.input_file, request.seed);
    case run_mode::batch: {
        process_context.sends_results = 0;
        process_context.parallel_runs = 1;
        std::printf("ZAVRO is running in batch mode, and is running %d runs...\n", count);
        bool any_failed = false;
        for (int i = 0; i < count && !interrupt_requested(); ++i) {
            replace_line = i;
            numbered_output = 1;
            run_index = i;
            if (!run_failed(run_single_simulation(request.input_file, nullptr, run_console::full))) continue;
            any_failed = true;
            // Without replacement values every run of the batch reads the
            // same inputs: the later runs would fail the same way, each
            // repeating the message.
            if (replace_active == 0 && i + 1 < count) {
                std::fflush(stdout);
                std::fprintf(stderr,
                             "Error: batch run %d of %d failed, and the project takes no replacement values, so "
                             "every later run would fail the same way: the batch stops, runs %d to %d are not "
                             "made.\n",
                             i + 1, count, i + 2, count);
                break;
            }
        }
        return any_failed ? 1 : 0;
    }
    case run_mode::local_search:
        process_context.parallel_runs = request.workers;
        return slm_mub(argc, argv, search_runs);
    case run_mode::multistart_search:
        process_context.parallel_runs = request.workers;
        return slm_mub_ms1(argc, argv, search_runs);
    case run_mode::trajectory_search:
        process_context.parallel_runs = request.workers;
        return slm_mub_ms2(argc, argv, search_runs);
    case run_mode::mlsl_search:
        process_context.parallel_runs = request.workers;
        return slm_mub_mlsl(argc, argv, search_runs);
    case run_mode::banner:
        print_version_banner();
        return 0;
    case run_mode::version:
        std::printf("ZAVRO %.*s\n", static_cast<int>(zavro_version.size()), zavro_version.data());
        return 0;
    case run_mode::help:
        print_usage();
        return 0;
    case run_mode::none:
        return 1;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0) wait_briefly_unless_told(argv);
    install_interrupt_handlers();
    // A model run of a calibration, made beside others by a process of its own.
    if (argc >= 2 && std::string_view(argv[1]) == calibration_worker_switch) return run_calibration_worker(argc, argv);
    web_mode = argc > 0 && is_web_program(argv[0]);
    // --version prints the version alone, for scripts.
    const bool version_only = argc >= 2 && std::string_view(argv[1]) == "--version";
    // In web mode the arguments are the request's query: they may name a
    // project of the program's folder and nothing else.
    bool may_run = true;
    if (web_mode) {
        may_run = write_cgi_opening() && web_arguments_allowed(argc, argv);
    } else if (!version_only) {
        std::printf("Parallel version of ZAVRO (%.*s) with SCE (OpenMP), %d total threads.\n",
                    static_cast<int>(zavro_version.size()), zavro_version.data(), process_context.thread_count);
    }
    std::fflush(stdout);

    command_request request;
    may_run = may_run && take_run_switches(argc, argv, request);
    const int workers = request.workers;
    const long seed = request.seed;
    int count = may_run ? parse_command_line(argc, argv, request) : -1;
    request.workers = workers;
    request.seed = seed;
    if (count != -1 && !run_switches_fit(request)) count = -1;
    // A refused command line ran nothing: that is no success.
    int status = 1;
    try {
        if (count != -1) status = dispatch(request, count, argc, argv);
    } catch (const std::bad_alloc&) {
        // The run state alone holds several million bytes.
        std::fflush(stdout);
        std::fputs("\nError: not enough memory for the run. ZAVRO stopped.\n", stderr);
        status = 1;
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "\nError: ZAVRO stopped: %s\n", failure.what());
        status = 1;
    }

    // A file that could not be written completely (a result file of a
    // calibration written between its runs, say) makes the whole run fail.
    if (unwritten_file_count() != 0) status = 1;
    // A run stopped by a signal ends with the shell's status for it.
    if (interrupt_requested()) status = interrupt_exit_status();
    if (web_mode)
        write_cgi_closing(count == -1 ? web_outcome::refused : status != 0 ? web_outcome::failed : web_outcome::ran);
    std::fflush(stdout);
    return status;
}
