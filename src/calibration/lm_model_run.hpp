// One model run of the Levenberg-Marquardt search: the trial values go to
// "values.in", the model runs in process on the control file's project file,
// the post-run command runs through the shell, and the instruction files read
// the simulated values back into one slot of the observations.
#pragma once

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/lm_driver_state.hpp"
#include "calibration/toolbox_files.hpp"

namespace zavro {

class run_pool;
class worker_tokens;
struct settled_file;

// Status of a model run after which the search cannot go on at all: a trial
// value, or the objective function of the run, is not a finite number. Unlike
// a failed model run (status 1), which the lambda search passes over, it ends
// the search; the search then returns 1.
inline constexpr int search_not_finite = 3;

// Status of a model run whose values file or one of whose files could not
// be written (a full disc, a file-size limit): the run says nothing of its
// parameters, so it is never scored, and the search stops at once, as after
// a failed run of the Jacobian; the search then returns 1.
inline constexpr int search_write_failed = 4;

// Which value of each parameter the values file carries.
enum class lm_run_values { current, forward, backward };  // PARVAL1, forward_value, backward_value

// The model runs of a search made in a process of its own beside other
// searches of a global tool. That process makes no model run itself (it is
// a copy of the tool's process, whose thread team it cannot use): each run is
// made by the worker of `pool`, whose files take `prefix` in front of their
// names, as the values file and the Jacobian file of the search do; the tool
// gives them their own names in the search's turn.
// The runs the search may make side by side (its Jacobian's, its lambda
// trials) are made by pools of its own, whose files take the same prefix;
// the names all its pools gave go to `settled`. Beyond its share of the
// workers, those pools take the spare slots in `tokens`: the shares of the
// searches that have ended.
struct search_beside_others {
    run_pool* pool = nullptr;
    std::string prefix;
    int workers = 1;                            // runs side by side within the search: its share
    int all_workers = 1;                        // the tool's workers, which spare slots may add up to
    long index_base = 0;                        // run numbers of its pools' workers
    std::vector<settled_file>* settled = nullptr;
    worker_tokens* tokens = nullptr;            // spare slots shared with the other searches, or null
};

// A pool for the runs of a search side by side (its Jacobian's, its lambda
// trials), `workers` at once: of a search beside others, one that keeps its
// files under the search's prefix and run numbers, and takes spare slots
// beyond `workers` as they come free. Null when `workers` is 1 and no slot
// can come free: the runs are then made one after another by the search.
std::unique_ptr<run_pool> make_search_pool(const lm_driver_state& state, int workers, const control_data& data);

struct lm_run_request {
    lm_run_values values = lm_run_values::current;
    int slot = 0;               // simulated-value slot the model output is read into (0, 1 or 2)
    bool counted = true;        // adds 1 to model_calls (not the final run after the last pass)
    bool check_stop = true;     // looks for the stop file after a good run (not the final runs)
    bool compute_phi = true;    // computes phi for the slot (not the Jacobian runs)
};

// The real value of a stored parameter value: 10 raised to it for a "log"
// parameter.
inline double real_value(double stored, bool log_transformed) {
    return log_transformed ? std::pow(10.0, stored) : stored;
}

// Writes `name` ("values.in") with the value of every parameter 1..NPAR in
// parameter order, "%.7E " each on one line, 10 raised to the stored value
// for a "log" parameter. Returns 0, or 1 after a message.
int write_values_file(const control_data& data, lm_run_values values, const char* name = "values.in");

// The text `write_values_file` writes.
std::string values_file_text(const control_data& data, lm_run_values values);

// True when the control file names a post-run command: its second word of
// the model command line, unless that is "none".
bool has_post_run_command(const control_data& data);

// The stored form of the value the values file carries for `stored`: what
// the model truly receives, rounded to the file's eight digits (a "log"
// value back to its logarithm). Difference quotients divide by these.
double value_as_written(double stored, bool log_transformed);

// One model run. Before it, the model output files named in the instruction
// pairs are removed and the read marks of the slot cleared, so nothing of an
// earlier run is read again. The model run talks on the console as
// `data.model_runs` says. The working folder is put back after the model run and after the post-run command.
//
// Returns 0 after a good run, with `phi` set when asked for (and slot 1 or 0
// holding the values); 1 after a message when the values file cannot be
// written, the model run stopped with an error, an instruction file cannot
// be followed, or an observation received no value; `search_not_finite`
// after a message naming the parameter when a trial value is not a finite
// number (nothing is removed or run then), or naming the value when the
// objective function of the run is not; `stop_requested` when the stop file
// asks to end the search. A failed run leaves no error pending
// for the next one.
int lm_model_run(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                 const lm_run_request& request, double& phi);

// The same model run, made by a worker of `pool` (the next run taken from
// it, queued with this run's values file): the search's steps around the
// model run are those above, in the same order, and the run's files have
// their names before the instruction files read them. A worker that ended
// without a result fails the run as a model run that stopped with an error.
// Only for a control file without a post-run command.
int lm_model_run_in_pool(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                         run_pool& pool, const lm_run_request& request, double& phi);

// Model runs a global tool queued in `pool` ahead of the searches that take
// them, in the order they are to be taken, each known by the text of its
// values file.
struct prefetched_runs {
    run_pool* pool = nullptr;
    std::deque<std::string> values_lines;  // of the runs queued and not yet taken
};

// The model run of `lm_model_run`, taken from `prefetched` when the first
// run queued there carries this run's values file. A queue whose first run
// carries other values has gone astray from the tool's order: every run in
// it is dropped unseen, and this run (and every later one) is made in this
// process. Returns as `lm_model_run`.
int lm_model_run_prefetched(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                            prefetched_runs& prefetched, const lm_run_request& request, double& phi);

}  // namespace zavro
