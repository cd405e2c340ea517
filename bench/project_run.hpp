// A run of a bundled project set up through the real readers, for the
// benchmarks of one process on a state the model itself has built: the
// project's folder (a path below the source tree, e.g. "examples/lake_wetland",
// or an absolute path) is copied to a fresh temporary folder, the run is set up there with the
// driver's set-up steps in the driver's order, and whole passes of the main
// loop advance it to the moment the benchmark wants. Console output of the
// set-up and of the passes is discarded. The copy is removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/error_state.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"

namespace zavro_bench {

// Standard output sent to /dev/null while the object lives.
class silenced_stdout {
public:
    silenced_stdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        FILE* null = std::fopen("/dev/null", "w");
        if (null != nullptr) {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
    }
    ~silenced_stdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    silenced_stdout(const silenced_stdout&) = delete;
    silenced_stdout& operator=(const silenced_stdout&) = delete;

private:
    int saved_ = -1;
};

class project_run {
public:
    // `folder` below the source tree or absolute, `project` the project file in it.
    project_run(const std::string& folder, const std::string& project) {
        namespace fs = std::filesystem;
        char name[] = "/tmp/zavro_bench_project_XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        work_ = name;
        const fs::path source = fs::path(folder).is_absolute() ? fs::path(folder) : fs::path(ZAVRO_SOURCE_DIR) / folder;
        fs::copy(source, work_, fs::copy_options::recursive);
        saved_cwd_ = fs::current_path();
        fs::current_path(work_);

        const zavro::run_steps& steps = zavro::model_run_steps();
        zavro::error_state = zavro::error_record{};
        zavro::set_warning_run(nullptr);
        state_ = zavro::init_run_state();
        zavro::run_state& s = *state_;
        s.project_path = project;
        silenced_stdout quiet;
        void (*const before_outputs[])(zavro::run_state&) = {
            steps.check_project_options, steps.open_project_files};
        void (*const reading[])(zavro::run_state&) = {
            steps.apply_time_step_settings, steps.read_model_inputs, steps.setup_map_outputs,
            steps.write_stream_linknode_headers};
        void (*const after_outputs[])(zavro::run_state&) = {
            steps.build_cell_connectivity, steps.compute_overland_slopes, steps.prepare_precipitation_input,
            steps.initialize_cell_water_state, steps.initialize_channel_state, steps.alloc_calibration_output,
            steps.initialize_exchange, steps.shift_relative_time_series, steps.setup_xy_outputs,
            steps.compute_initial_overland_volume, steps.init_krl_nutrient_masses,
            steps.initialize_simulation_clock, steps.set_up_overland_constituent_transport};
        steps.apply_run_parameters(s, project);
        if (stopped()) return;
        for (auto step : before_outputs) {
            step(s);
            if (stopped()) return;
        }
        steps.write_startup_report(s, project);
        for (auto step : reading) {
            step(s);
            if (stopped()) return;
        }
        if (s.all_contam_output) {
            if (s.ov_con_trans) steps.setup_constituent_map_outputs(s);
            if (s.chan_con_trans) steps.setup_constituent_channel_outputs(s);
        }
        for (auto step : after_outputs) {
            step(s);
            if (stopped()) return;
        }
        zavro::set_warning_run(&s);
        ok_ = zavro::error_state.code == 0;
    }

    ~project_run() {
        if (state_) {
            silenced_stdout quiet;
            zavro::model_run_steps().close_model_files(*state_);
            zavro::set_warning_run(nullptr);
            zavro::destroy_run_state(*state_);
        }
        zavro::error_state = zavro::error_record{};
        if (!work_.empty()) {
            std::filesystem::current_path(saved_cwd_);
            std::filesystem::remove_all(work_);
        }
    }
    project_run(const project_run&) = delete;
    project_run& operator=(const project_run&) = delete;

    // False when the set-up or a pass stopped on an error.
    bool ok() const { return ok_; }
    zavro::run_state& state() { return *state_; }

    // Whole passes of the main loop until the clock passes `minutes` of
    // simulated time from the start or the run ends; false on an error.
    bool run_to(double minutes) {
        if (!ok_) return false;
        zavro::run_state& s = *state_;
        const zavro::run_steps& steps = zavro::model_run_steps();
        void (*const pass[])(zavro::run_state&) = {
            steps.advance_time_step, steps.start_next_precipitation_event, steps.initialize_event_state,
            steps.update_rainfall_intensity, steps.apply_rainfall_to_surface, steps.apply_overland_point_sources,
            steps.infiltration_step, steps.hydrometeorology_step, steps.soil_evapotranspiration_step,
            steps.sacramento_step, steps.conceptual_groundwater_step, steps.soil_column_constituent_step,
            steps.overland_flow_step, steps.subsurface_drain_step, steps.sediment_constituent_source_step,
            steps.overland_constituent_step, steps.overland_constituent_transport_step, steps.groundwater_step,
            steps.overland_lake_step, steps.channel_routing_step, steps.read_next_channel_point_input,
            steps.track_peak_discharge, steps.channel_sediment_constituent_step,
            steps.channel_constituent_sources_step, steps.channel_constituent_routing_step, steps.print_progress,
            steps.check_event_end, steps.end_event_transition, steps.finish_event,
            steps.write_time_series_outputs, steps.write_output_maps};
        silenced_stdout quiet;
        const double start = s.current_time;
        while (s.current_time < start + minutes / 1440.0) {
            for (auto step : pass) {
                step(s);
                if (stopped()) return ok_ = false;
            }
            if (!s.run_on) break;
        }
        return true;
    }

private:
    // The driver's check after a step: a pending code is reported; a fatal
    // one, or any code left after set-up, ends the run.
    static bool stopped() {
        if (zavro::error_state.code > 0) zavro::report_error(zavro::error_state);
        return zavro::error_state.fatal != 0;
    }

    std::unique_ptr<zavro::run_state> state_;
    std::filesystem::path work_, saved_cwd_;
    bool ok_ = false;
};

}  // namespace zavro_bench
