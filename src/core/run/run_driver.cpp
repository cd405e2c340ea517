// The single-run driver: one complete model run from the project file to the run-time report.
#include "core/run/run_driver.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/state/calib_output.hpp"
#include "input/channel_steps.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/folder_lock.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/interrupts.hpp"
#include "core/run/model_files.hpp"
#include "core/run/option_checks.hpp"
#include "core/base/process_context.hpp"
#include "core/base/replace_params.hpp"
#include "core/run/run_parameters.hpp"
#include "core/state/run_state.hpp"
#include "input/project_reader.hpp"
#include "input/setup_steps.hpp"
#include "input/time_series_file.hpp"
#include "output/output_steps.hpp"
#include "core/state/run_warnings.hpp"
#include "input/quality_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

const run_steps& model_run_steps() {
    static const run_steps steps = {
        apply_run_parameters,
        check_project_options,
        open_project_files,
        write_startup_report,
        apply_time_step_settings,
        read_model_inputs,
        setup_map_outputs,
        set_up_stream_linknode_outputs,
        setup_constituent_map_outputs,
        setup_constituent_channel_outputs,
        build_cell_connectivity,
        compute_overland_slopes,
        prepare_precipitation_input,
        initialize_cell_water_state,
        initialize_channel_state,
        alloc_calibration_output,
        initialize_exchange,
        shift_relative_time_series,
        setup_xy_outputs,
        compute_initial_overland_volume,
        init_krl_nutrient_masses,
        initialize_simulation_clock,
        write_stream_linknode_headers,
        set_up_overland_constituent_transport,
        read_analyzer_file,
        update_analyzers,
        advance_time_step,
        start_next_precipitation_event,
        initialize_event_state,
        update_rainfall_intensity,
        apply_rainfall_to_surface,
        apply_overland_point_sources,
        infiltration_step,
        hydrometeorology_step,
        soil_evapotranspiration_step,
        sacramento_step,
        conceptual_groundwater_step,
        soil_column_constituent_step,
        overland_flow_step,
        subsurface_drain_step,
        sediment_constituent_source_step,
        overland_constituent_step,
        overland_constituent_transport_step,
        groundwater_step,
        overland_lake_step,
        channel_routing_step,
        read_next_channel_point_input,
        track_peak_discharge,
        channel_sediment_constituent_step,
        channel_constituent_sources_step,
        channel_constituent_routing_step,
        print_progress,
        check_event_end,
        end_event_transition,
        finish_event,
        write_time_series_outputs,
        write_output_maps,
        write_run_summaries,
        close_model_files,
    };
    return steps;
}

namespace {

using clock_type = std::chrono::steady_clock;

// Wall-clock seconds since `start`: a processor clock would sum all threads.
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The check after a step: hands a pending code to the reporter, then tells
// whether the run must stop.
bool must_stop() {
    if (error_state.code > 0) report_error(error_state);
    return error_state.fatal != 0;
}

// A code still pending after set-up or after a pass ends the run; it is
// reported first so that no run ends without its message. The run stops
// short of its summaries, so it counts as failed even when the code was a
// warning (the exit status must not read as success).
bool pending_code_ends_run(run_state& state, const run_steps& steps) {
    if (error_state.code == 0) return false;
    steps.update_analyzers(state, analyzer_code_pending);
    if (error_state.code > 0) report_error(error_state);
    error_state.fatal = 1;
    return true;
}

// The check between set-up steps: an interrupt stops the set-up as a fatal
// error does, before the outputs take their names.
bool set_up_stops() { return must_stop() || interrupt_requested(); }

bool quiet_console(const run_state& state) { return state.super_quiet || state.optimizer_quiet == 1; }

// Set-up before the time loop; false when the run must not enter the loop.
bool set_up_run(run_state& state, const run_steps& steps, clock_type::time_point t0) {
    const std::string& path = state.project_path;

    steps.apply_run_parameters(state, path);
    if (set_up_stops()) return false;
    if (state.calib_receiver != nullptr) state.optimize_given = 1;
    steps.check_project_options(state);
    if (set_up_stops()) return false;
    // One run at a time writes into a folder; the lock is the run's until
    // its clean-up is done.
    lock_run_output_folder(state);
    if (set_up_stops()) return false;
    steps.open_project_files(state);
    if (set_up_stops()) return false;
    steps.write_startup_report(state, path);
    steps.apply_time_step_settings(state);
    if (set_up_stops()) return false;
    // The threads of the run's parallel loops, the first of which read the
    // maps, start before them.
    start_worker_threads();
    steps.read_model_inputs(state);
    if (set_up_stops()) return false;
    steps.setup_map_outputs(state);
    if (set_up_stops()) return false;
    steps.set_up_stream_linknode_outputs(state);
    if (set_up_stops()) return false;
    if (state.all_contam_output) {
        if (state.ov_con_trans) steps.setup_constituent_map_outputs(state);
        if (state.chan_con_trans) steps.setup_constituent_channel_outputs(state);
    }
    if (set_up_stops()) return false;
    steps.build_cell_connectivity(state);
    if (set_up_stops()) return false;
    steps.compute_overland_slopes(state);
    if (set_up_stops()) return false;
    steps.prepare_precipitation_input(state);
    if (set_up_stops()) return false;
    steps.initialize_cell_water_state(state);
    if (set_up_stops()) return false;
    steps.initialize_channel_state(state);
    if (set_up_stops()) return false;
    steps.alloc_calibration_output(state);
    steps.initialize_exchange(state);
    if (set_up_stops()) return false;
    steps.shift_relative_time_series(state);
    steps.setup_xy_outputs(state);
    if (set_up_stops()) return false;
    steps.compute_initial_overland_volume(state);
    steps.init_krl_nutrient_masses(state);
    steps.initialize_simulation_clock(state);
    if (set_up_stops()) return false;
    // The headers of the link/node files give the run's start, known once
    // the clock has started.
    steps.write_stream_linknode_headers(state);
    if (set_up_stops()) return false;
    steps.set_up_overland_constituent_transport(state);
    if (set_up_stops()) return false;
    if (state.project_input.analyzers_given)
        steps.read_analyzer_file(state, state.project_input.analyzers_path);
    steps.update_analyzers(state, analyzer_setup_done);

    const double setup_seconds = seconds_since(t0);
    if (replace_active) report_replace_usage(state.summary_file, state.optimizer_quiet);
    if (!quiet_console(state)) std::printf("total time to init(s): %8.1lf\n", setup_seconds);
    if (pending_code_ends_run(state, steps)) return false;
    // An interrupt that came during the set-up keeps the earlier results:
    // the run stops before its outputs take their names.
    if (interrupt_requested()) return false;
    // Every input has been read and checked: the outputs written so far
    // take their names, replacing the results of an earlier run.
    if (!state.outputs.commit_setup_outputs()) return false;
    // The summary keeps room for the lines that say how the run ended,
    // should the run's series fill the disc (no more than the summary's
    // own end takes: a run that fits is never failed by it).
    state.summary_file.reserve_room(summary_end_room);
    if (!quiet_console(state)) std::printf("Running....\n");
    if (state.summary_file.is_open()) std::fputs("Running.... \n\n", state.summary_file.file);
    return true;
}

// The process steps of one pass, in their fixed order; false when a fatal
// error stopped the pass.
bool run_pass(run_state& state, const run_steps& steps) {
    void (*const pass[])(run_state&) = {
        steps.advance_time_step,
        steps.start_next_precipitation_event,
        steps.initialize_event_state,
        steps.update_rainfall_intensity,
        steps.apply_rainfall_to_surface,
        steps.apply_overland_point_sources,
        steps.infiltration_step,
        steps.hydrometeorology_step,
        steps.soil_evapotranspiration_step,
        steps.sacramento_step,
        steps.conceptual_groundwater_step,
        steps.soil_column_constituent_step,
        steps.overland_flow_step,
        steps.subsurface_drain_step,
        steps.sediment_constituent_source_step,
        steps.overland_constituent_step,
        steps.overland_constituent_transport_step,
        steps.groundwater_step,
        steps.overland_lake_step,
        steps.channel_routing_step,
        steps.read_next_channel_point_input,
        steps.track_peak_discharge,
        steps.channel_sediment_constituent_step,
        steps.channel_constituent_sources_step,
        steps.channel_constituent_routing_step,
        steps.print_progress,
        steps.check_event_end,
        steps.end_event_transition,
        steps.finish_event,
        steps.write_time_series_outputs,
        steps.write_output_maps,
    };
    for (auto step : pass) {
        step(state);
        if (must_stop()) return false;
    }
    // A write that failed ends the run within a few passes, before any
    // summary can say that the file was written.
    return state.outputs.check_after_pass();
}

// An interrupt stops the run after a whole pass: the outputs hold every step
// up to it, and the end-of-run files and summaries follow as after a normal
// end (the summary says when the run was stopped).
void announce_interrupt(const run_state& state) {
    std::printf("\nInterrupted by %s: the run stops after its step ending %2.2d/%2.2d/%4d %2d:%2.2d and writes its "
                "end-of-run files and summary. A second interrupt ends it at once.\n",
                interrupt_signal_name(), state.month, state.day, state.year, state.hour, state.minute);
    std::fflush(stdout);
}

// The progress view (core/console.hpp) of a run whose per-step lines are
// off (QUIET, SUPER_QUIET) or go to a file. The model runs of a calibration
// show none: the calibration prints a line per model run.
run_progress progress_view(const run_state& s) {
    const bool shown = !web_mode && s.calib_receiver == nullptr && s.optimizer_quiet != 1 &&
                       (s.quiet || s.super_quiet || ::isatty(STDOUT_FILENO) == 0);
    // The expected end: END_TIME or the start of the data plus TOT_TIME, the
    // earlier of the two when both are given.
    double end = s.tot_time > 0 ? julian_after_minutes(s.first_data_time, s.tot_time) : 0;
    if (s.end_time_given && (end <= 0 || s.end_julian < end)) end = s.end_julian;
    return run_progress(shown, s.current_time, end, 0.0);
}

// The main loop: passes until the run-on flag is clear after a pass, a code
// is pending at the end of a pass, a fatal error stops it, or an interrupt.
// True when the run reached its end-of-run summaries (an interrupted run
// too: its summary says when it stopped); `interrupted` tells which.
bool run_main_loop(run_state& state, const run_steps& steps, bool& interrupted) {
    const clock_type::time_point loop_start = clock_type::now();
    run_progress progress = progress_view(state);
    for (;;) {
        if (!run_pass(state, steps)) return false;
        if (progress.shown())
            progress.after_pass(state.current_time, seconds_since(loop_start), state.year, state.month, state.day,
                                state.hour, state.minute);
        steps.update_analyzers(state, analyzer_pass_done);
        if (pending_code_ends_run(state, steps)) return false;
        interrupted = interrupt_requested();
        if (interrupted) announce_interrupt(state);
        if (state.run_on && !interrupted) continue;
        if (!state.outputs.flush_and_check()) return false;
        steps.write_run_summaries(state);
        if (must_stop()) return false;
        steps.update_analyzers(state, analyzer_run_ended);
        return true;
    }
}

// A run that stopped between its first step and its summaries (a fatal
// error, a file that could not be written) has replaced the files of an
// earlier run with series that end early: they are named on the console
// and in the summary, so that none is taken for a whole one.
void name_incomplete_outputs(run_state& state) {
    // Every failure not yet found is told first (the summary's own included).
    state.outputs.flush_and_check();
    std::string names;
    for (const std::shared_ptr<written_file>& f : state.outputs.files()) {
        if (f->stream == nullptr) continue;
        if (state.summary_file.written != nullptr && f == state.summary_file.written) continue;
        names += (names.empty() ? "" : ", ") + f->name;
    }
    const bool summary_lost = state.summary_file.written != nullptr && state.summary_file.written->error != 0;
    if (names.empty() && !summary_lost) return;
    std::string text = format_text("\nThe run stopped before its end, after its step ending %2.2d/%2.2d/%4d %2d:%2.2d.",
                                   state.month, state.day, state.year, state.hour, state.minute);
    if (!names.empty()) text += " These files hold its results up to there only and are incomplete: " + names + ".";
    if (summary_lost) text += " The summary " + state.summary_file.written->name + " is incomplete as well.";
    emit_error_text(error_log_file, text + "\n");
}
void write_run_time_log(double run_seconds) {
    file_handle time_file;
    if (!time_file.open("out_time.out", "a")) return;
    std::fprintf(time_file.file, "total time (s): %8.2lf\n", run_seconds);
    time_file.close();
}

// A run that ran out of memory stops like a run with a fatal error; the
// message stands on the standard error stream and in the summary file.
void report_out_of_memory(run_state& state) {
    constexpr const char* text = "\nError: ZAVRO ran out of memory; the run was stopped.\n";
    std::fputs(text, stderr);
    if (state.summary_file.is_open()) std::fputs(text, state.summary_file.file);
    error_state.fatal = 1;
}

// Run at exit(): a run still under way was ended from outside the driver
// (the parallel runtime ends the process so when it cannot start its
// threads, after its own line). Its temporary files and its lock go, and
// the console says what became of its outputs.
void end_abandoned_run() {
    run_outputs* run = active_run_outputs;
    if (run == nullptr) return;
    active_run_outputs = nullptr;
    const std::vector<std::string> open_outputs = run->abandon();
    std::string text = "\nError: ZAVRO was ended before the run could end (see the message above).";
    if (open_outputs.empty()) {
        text += " The files of an earlier run were left as they were.";
    } else {
        text += " These files hold its results up to where it stopped and are incomplete:";
        for (std::size_t k = 0; k < open_outputs.size(); ++k) text += (k == 0 ? " " : ", ") + open_outputs[k];
        text += ".";
    }
    std::fflush(stdout);
    std::fputs((text + "\n").c_str(), stderr);
    release_run_output_folder();
}

}  // namespace

int run_single_simulation(std::string_view project_path, calib_output* receiver, run_console console) {
    return run_single_simulation(project_path, receiver, console, model_run_steps());
}

int run_single_simulation(std::string_view project_path, calib_output* receiver, run_console console,
                          const run_steps& steps) {
    const clock_type::time_point t0 = clock_type::now();
    std::unique_ptr<run_state> state = init_run_state();
    error_state.code = 0;
    error_state.fatal = 0;
    error_state.stop = 0;
    // The summary's count of replaced values is this run's: a run that
    // stopped in its set-up never reported (and so never cleared) its own.
    replace_count = 0;
    // Every warning of the run, coded or not and set-up included, is kept
    // for the summaries' warnings.
    set_warning_run(state.get());
    // Set-up messages about a card name it and its line in the project file.
    name_cards_of_run(&state->project_input);
    // The console is quiet only for a run whose project asks for it.
    console_quiet = false;

    state->optimizer_quiet = console == run_console::quiet ? 1 : 0;
    const int optimizer_quiet_at_start = state->optimizer_quiet;
    if (receiver != nullptr) {
        state->optimize_given = 1;
        state->calib_receiver = receiver;
    }
    state->project_path = project_path;
    // Once per process: the clean-up of a run that exit() ends.
    static const bool exit_cleanup_set = std::atexit(end_abandoned_run) == 0;
    (void)exit_cleanup_set;
    active_run_outputs = &state->outputs;

    // The folders made for this run's outputs, removed again when its
    // set-up does not pass.
    forget_made_output_folders();
    bool set_up_passed = false;
    bool finished_before_interrupt = false;  // the run reached its end with no interrupt seen
    try {
        if (set_up_run(*state, steps, t0)) {
            set_up_passed = true;
            forget_made_output_folders();
            bool interrupted = false;
            if (!run_main_loop(*state, steps, interrupted)) name_incomplete_outputs(*state);
            else finished_before_interrupt = !interrupted;
        } else if (interrupt_requested() && error_state.fatal == 0) {
            // Stopped before its first step: there is nothing to write but
            // the note, and the outputs of an earlier run stay as they were
            // (the summary keeps the note only where no summary was before).
            std::printf("\nInterrupted by %s during the set-up: no step was run.\n", interrupt_signal_name());
            if (state->summary_file.is_open())
                std::fprintf(state->summary_file.file, "\nThe run was interrupted by %s during its set-up: no "
                             "step was run.\n", interrupt_signal_name());
        }
    } catch (const std::bad_alloc&) {
        // The run's files are closed as after any fatal error; the summary
        // says why the run ended.
        report_out_of_memory(*state);
    }

    // Clean-up, on every way out. A set-up that did not pass leaves the
    // earlier files of its outputs' names as they were; one that refused its
    // outputs creates nothing at all.
    if (!set_up_passed && state->outputs_refused) state->outputs.leave_nothing();
    steps.close_model_files(*state);
    state->outputs.end();
    active_run_outputs = nullptr;
    const bool outputs_refused = state->outputs_refused;
    std::fflush(stdout);
    std::fflush(stderr);
    set_warning_run(nullptr);
    name_cards_of_run(nullptr);
    destroy_run_state(*state);
    error_log_file = nullptr;
    state.reset();
    console_quiet = false;

    // A signal that came after the last step found the run finished: its
    // exit status tells of the signal, and this line that nothing was lost.
    if (finished_before_interrupt && interrupt_requested() && optimizer_quiet_at_start != 1) {
        std::printf("\n%s came after the run's last step: the run had finished, and its files are complete.\n",
                    interrupt_signal_name());
        std::fflush(stdout);
    }
    const double run_seconds = seconds_since(t0);
    // A run refused for its outputs writes nothing, its log included.
    if (!outputs_refused) write_run_time_log(run_seconds);
    release_run_output_folder();
    if (outputs_refused && !set_up_passed) remove_made_output_folders();
    if (optimizer_quiet_at_start != 1) {
        // One form whatever the thread count: the threads share one run.
        std::printf("Run time: %6.2lf(s) \n", run_seconds);
        std::fflush(stdout);
    }
    return error_state.code;
}

}  // namespace zavro
