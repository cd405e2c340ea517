// One model run of the Levenberg-Marquardt search.
#include "calibration/lm_model_run.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "calibration/instruction_files.hpp"
#include "calibration/phi_by_group.hpp"
#include "calibration/restart_files.hpp"
#include "calibration/run_pool.hpp"
#include "calibration/working_folder_guard.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/interrupts.hpp"
#include "core/run/run_driver.hpp"
#include "core/base/console.hpp"

extern char** environ;

namespace zavro {

namespace {

double value_of(const parameter_entry& parameter, lm_run_values values) {
    switch (values) {
    case lm_run_values::forward: return parameter.forward_value;
    case lm_run_values::backward: return parameter.backward_value;
    case lm_run_values::current: break;
    }
    return parameter.PARVAL1;
}

// Runs the model on the project file and reports whether it ended without an
// error; the error record is cleared, so nothing of a failed run is pending
// when the next one starts.
bool run_model(const std::string& project_file, run_console console) {
    working_folder_guard folder;
    const int code = run_single_simulation(project_file, nullptr, console);
    const bool failed = code != 0 || error_state.fatal != 0;
    error_state.code = 0;
    error_state.fatal = 0;
    error_state.stop = 0;
    return !failed;
}

// Waits up to `milliseconds` for the process behind `pid_fd` (or, without
// one, a short while); an interrupt ends the wait early.
void wait_a_little(int pid_fd, int milliseconds) {
    if (pid_fd >= 0) {
        struct pollfd ended {pid_fd, POLLIN, 0};
        ::poll(&ended, 1, milliseconds);
        return;
    }
    struct timespec pause {0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

// The post-run command, run through the shell in a process group of its
// own: the terminal's interrupt reaches the search alone, which then ends
// the command's whole group (asked first, killed when it does not end) and
// stops after this run. True when the command ran and exited 0; otherwise
// false after a message with its status, and the run is not scored.
bool run_post_batch_command(const control_data& data) {
    if (!has_post_run_command(data)) return true;
    const std::string& command = data.post_batch_file;
    working_folder_guard folder;
    // What the run printed comes before what the command prints.
    std::fflush(stdout);
    std::fflush(stderr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string shell = "sh", option = "-c", text = command;
    char* words[] = {shell.data(), option.data(), text.data(), nullptr};
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, "/bin/sh", nullptr, &attributes, words, environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        print_error("Error: the post-run command %s could not be started: %s. The model run is not scored.\n",
                    command.c_str(), std::strerror(failure));
        return false;
    }
    const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Asked to end at an interrupt; killed when it has not ended this long after.
    constexpr auto grace = std::chrono::seconds(5);
    std::optional<std::chrono::steady_clock::time_point> asked;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (interrupt_requested()) {
            const auto now = std::chrono::steady_clock::now();
            if (!asked) {
                ::kill(-pid, SIGTERM);
                asked = now;
            } else if (now - *asked > grace) {
                ::kill(-pid, SIGKILL);
            }
        }
        wait_a_little(pid_fd, 200);
    }
    if (pid_fd >= 0) ::close(pid_fd);
    // Nothing the command left behind outlives a stopped search.
    if (asked) ::kill(-pid, SIGKILL);
    if (interrupt_requested()) return false;
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (status == -1)
        print_error("Error: the end of the post-run command %s could not be seen: %s. The model run is not "
                    "scored.\n",
                    command.c_str(), std::strerror(errno));
    else if (WIFSIGNALED(status))
        print_error("Error: the post-run command %s was ended by signal %d (%s). The model run is not scored.\n",
                    command.c_str(), WTERMSIG(status), strsignal(WTERMSIG(status)));
    else if (WEXITSTATUS(status) == 127)
        print_error("Error: the post-run command %s ended with status 127: the shell did not find it, or it "
                    "could not be run. The model run is not scored.\n",
                    command.c_str());
    else
        print_error("Error: the post-run command %s ended with status %d. The model run is not scored.\n",
                    command.c_str(), WEXITSTATUS(status));
    std::fflush(stdout);
    return false;
}

}  // namespace

bool has_post_run_command(const control_data& data) {
    return !data.post_batch_file.empty() && data.post_batch_file != "none";
}

std::string values_file_text(const control_data& data, lm_run_values values) {
    std::string text;
    for (int j = 1; j <= listed_count(data.NPAR, data.parameters.size()); ++j) {
        const parameter_entry& parameter = data.parameters[j];
        char value[64];
        std::snprintf(value, sizeof value, "%.7E ",
                      real_value(value_of(parameter, values), parameter.PARTRANS == "log"));
        text += value;
    }
    return text;
}

int write_values_file(const control_data& data, lm_run_values values, const char* name) {
    std::FILE* file = std::fopen(name, "w");
    if (file == nullptr) {
        print_error("Error: cannot create the values file %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    const std::string text = values_file_text(data, values);
    std::fputs(text.c_str(), file);
    return close_written_stream(file, name) ? 0 : 1;
}

double value_as_written(double stored, bool log_transformed) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7E", real_value(stored, log_transformed));
    const double written = std::strtod(text, nullptr);
    return log_transformed ? std::log10(written) : written;
}

namespace {

// The search's steps of a model run around the run itself, which `make_run`
// makes (true when it ended without an error; it sets its argument to the
// number of the run's files that could not be written in another process).
template <typename make_run_function>
int model_run_steps(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                    const lm_run_request& request, double& phi, make_run_function&& make_run) {
    // A value that is not a finite number cannot be printed for the model to
    // read: the run would fail or read it as 0, and the search would go on
    // from a set it never ran.
    for (int j = 1; j <= listed_count(data.NPAR, data.parameters.size()); ++j) {
        const parameter_entry& parameter = data.parameters[j];
        const double value = real_value(value_of(parameter, request.values), parameter.PARTRANS == "log");
        if (std::isfinite(value)) continue;
        print_error("Error: the trial value of parameter %s is %g, which is not a finite number: the search "
                    "cannot go on.\n",
                    parameter.PARNME.c_str(), value);
        std::fflush(stdout);
        return search_not_finite;
    }
    const int files = listed_count(data.NINSFLE, data.instructions.size());
    // Nothing of an earlier run may be read as this run's output.
    for (int i = 1; i <= files; ++i) std::remove(data.instructions[i].model_output_file.c_str());
    clear_observations_read(data, request.slot);

    const std::string values_name = state.beside != nullptr ? state.beside->prefix + "values.in" : "values.in";
    if (write_values_file(data, request.values, values_name.c_str()) != 0) return search_write_failed;
    const int unwritten_before = unwritten_file_count();
    int files_lost = 0;
    const bool model_ran = make_run(files_lost);
    // An interrupted model run left outputs that end early: nothing is read
    // from them, and the search ends as through the stop file.
    if (interrupt_requested()) return stop_requested;
    // A file of the run that could not be written (a full disc, a size
    // limit) says nothing of the parameters: the search stops at once.
    if (files_lost > 0 || unwritten_file_count() != unwritten_before) {
        print_error("Error: a file of the model run of project %s could not be written (see above): the search "
                    "stops, and this run is not scored.\n",
                    data.project_file.c_str());
        std::fflush(stdout);
        return search_write_failed;
    }
    // After a model run that failed the command runs all the same: it may
    // be what cleans up after each run.
    const bool command_ran = run_post_batch_command(data);
    if (interrupt_requested()) return stop_requested;
    if (request.counted) ++state.model_calls;
    if (!model_ran) {
        print_error("Error: the model run of project %s stopped with an error (see above)\n",
                    data.project_file.c_str());
        std::fflush(stdout);
        return 1;
    }
    if (!command_ran) return 1;

    for (int i = 1; i <= files; ++i)
        if (read_instruction_file(data, i, request.slot, instruction_files) != 0) return 1;
    if (check_observations_read(data, request.slot) != 0) return 1;

    // phi comes first, so a search that the stop file ends has it too.
    if (request.compute_phi) {
        phi_by_observation_group(data, request.slot, phi);
        if (data.NPRIOR >= 1) {
            double prior_phi = 0.0;
            phi_prior_information(data, state.prior_rows, prior_phi);
            phi += prior_phi;
        }
        // An objective that is not finite compares with nothing: no lambda,
        // no convergence test and no statistics can follow from it.
        if (!std::isfinite(phi)) {
            print_error("Error: the objective function of the model run is %g, which is not a finite number (a "
                        "simulated value or a weighted residual is too large): the search cannot go on.\n",
                        phi);
            std::fflush(stdout);
            return search_not_finite;
        }
    }
    return request.check_stop ? check_stop_file() : 0;
}

}  // namespace

namespace {

// The pool's next run, as the model run of this process would have ended.
bool take_pooled_run(run_pool& pool, int& files_lost) {
    const trial_run run = pool.take_next();
    files_lost = run.files_lost;
    // A worker that died would have ended the whole search in this
    // process: here it fails its run alone.
    if (run.ended_without_result && !interrupt_requested()) {
        std::fflush(stdout);
        print_error("Error: the worker process of the model run ended by %s before it gave its results\n",
                    run.how_it_ended.c_str());
    }
    return !run.failed && !run.ended_without_result && run.files_lost == 0;
}

}  // namespace

std::unique_ptr<run_pool> make_search_pool(const lm_driver_state& state, int workers, const control_data& data) {
    worker_tokens* tokens = state.beside != nullptr ? state.beside->tokens : nullptr;
    // A pool of one worker gains nothing over the search's own runs, unless
    // spare slots may come free while its runs wait.
    if (workers < 2 && tokens == nullptr) return nullptr;
    auto pool =
        std::make_unique<run_pool>(pool_runs::search_runs, workers, data.project_file, data.model_runs);
    pool->draw_spare_workers_from(tokens);
    // Beside the search's own pool, whose runs it takes one at a time: the
    // two never hold runs at once, but their numbers stay apart all the same.
    constexpr long side_pool_offset = 50000;
    if (state.beside != nullptr)
        pool->settle_under(state.beside->prefix, state.beside->index_base + side_pool_offset, state.beside->settled);
    pool->note_lost_messages_in(state.record);
    return pool;
}

int lm_model_run(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                 const lm_run_request& request, double& phi) {
    if (state.beside != nullptr && state.beside->pool != nullptr) {
        run_pool& pool = *state.beside->pool;
        return model_run_steps(data, state, instruction_files, request, phi, [&](int& files_lost) {
            pool.submit_values_line(values_file_text(data, request.values));
            return take_pooled_run(pool, files_lost);
        });
    }
    return model_run_steps(data, state, instruction_files, request, phi,
                           [&](int&) { return run_model(data.project_file, data.model_runs); });
}

int lm_model_run_in_pool(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                         run_pool& pool, const lm_run_request& request, double& phi) {
    return model_run_steps(data, state, instruction_files, request, phi,
                           [&](int& files_lost) { return take_pooled_run(pool, files_lost); });
}

int lm_model_run_prefetched(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                            prefetched_runs& prefetched, const lm_run_request& request, double& phi) {
    std::deque<std::string>& lines = prefetched.values_lines;
    if (prefetched.pool == nullptr || lines.empty() || lines.front() != values_file_text(data, request.values)) {
        while (prefetched.pool != nullptr && !lines.empty()) {
            prefetched.pool->drop_next();
            lines.pop_front();
        }
        return lm_model_run(data, state, instruction_files, request, phi);
    }
    lines.pop_front();
    bool taken = false;
    const int status = model_run_steps(data, state, instruction_files, request, phi, [&](int& files_lost) {
        taken = true;
        return take_pooled_run(*prefetched.pool, files_lost);
    });
    // A run refused before the model (a value that is not finite) leaves its
    // queued run: nothing of that may be seen either.
    if (!taken) prefetched.pool->drop_next();
    return status;
}

}  // namespace zavro
