// The single-run driver with injected steps: the fixed order of set-up and
// loop steps, the stop at the first fatal code, warnings that let the run go
// on, and a clean-up on every way out.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/process_context.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;

namespace {

std::vector<std::string> calls;
std::map<std::string, std::function<void(run_state&)>> actions;
int passes_before_end = 1;  // passes each run makes before its end test clears `run_on`
int passes_left = 0;

void record(const std::string& name, run_state& state) {
    calls.push_back(name);
    if (auto it = actions.find(name); it != actions.end()) it->second(state);
}

#define RECORD(step) steps.step = [](run_state& s) { record(#step, s); }

run_steps recording_steps() {
    run_steps steps{};
    steps.apply_run_parameters = [](run_state& s, const std::string&) { record("apply_run_parameters", s); };
    RECORD(check_project_options);
    RECORD(open_project_files);
    steps.write_startup_report = [](run_state& s, const std::string&) { record("write_startup_report", s); };
    RECORD(apply_time_step_settings);
    RECORD(read_model_inputs);
    RECORD(setup_map_outputs);
    RECORD(set_up_stream_linknode_outputs);
    RECORD(setup_constituent_map_outputs);
    RECORD(setup_constituent_channel_outputs);
    RECORD(build_cell_connectivity);
    RECORD(compute_overland_slopes);
    RECORD(prepare_precipitation_input);
    RECORD(initialize_cell_water_state);
    RECORD(initialize_channel_state);
    RECORD(alloc_calibration_output);
    RECORD(initialize_exchange);
    RECORD(shift_relative_time_series);
    RECORD(setup_xy_outputs);
    RECORD(compute_initial_overland_volume);
    RECORD(init_krl_nutrient_masses);
    RECORD(initialize_simulation_clock);
    RECORD(write_stream_linknode_headers);
    RECORD(set_up_overland_constituent_transport);
    steps.read_analyzer_file = [](run_state& s, const std::string&) { record("read_analyzer_file", s); };
    steps.update_analyzers = [](run_state& s, int mask) { record("update_analyzers " + std::to_string(mask), s); };
    RECORD(advance_time_step);
    RECORD(start_next_precipitation_event);
    RECORD(initialize_event_state);
    RECORD(update_rainfall_intensity);
    RECORD(apply_rainfall_to_surface);
    RECORD(apply_overland_point_sources);
    RECORD(infiltration_step);
    RECORD(hydrometeorology_step);
    RECORD(soil_evapotranspiration_step);
    RECORD(sacramento_step);
    RECORD(conceptual_groundwater_step);
    RECORD(soil_column_constituent_step);
    RECORD(overland_flow_step);
    RECORD(subsurface_drain_step);
    RECORD(sediment_constituent_source_step);
    RECORD(overland_constituent_step);
    RECORD(overland_constituent_transport_step);
    RECORD(groundwater_step);
    RECORD(overland_lake_step);
    RECORD(channel_routing_step);
    RECORD(read_next_channel_point_input);
    RECORD(track_peak_discharge);
    RECORD(channel_sediment_constituent_step);
    RECORD(channel_constituent_sources_step);
    RECORD(channel_constituent_routing_step);
    RECORD(print_progress);
    RECORD(check_event_end);
    RECORD(end_event_transition);
    RECORD(finish_event);
    RECORD(write_time_series_outputs);
    RECORD(write_output_maps);
    RECORD(write_run_summaries);
    RECORD(close_model_files);
    return steps;
}

const std::vector<std::string> setup_order = {
    "apply_run_parameters", "check_project_options", "open_project_files", "write_startup_report",
    "apply_time_step_settings", "read_model_inputs", "setup_map_outputs", "set_up_stream_linknode_outputs",
    "setup_constituent_map_outputs", "setup_constituent_channel_outputs", "build_cell_connectivity",
    "compute_overland_slopes", "prepare_precipitation_input", "initialize_cell_water_state",
    "initialize_channel_state", "alloc_calibration_output", "initialize_exchange", "shift_relative_time_series",
    "setup_xy_outputs", "compute_initial_overland_volume", "init_krl_nutrient_masses",
    "initialize_simulation_clock", "write_stream_linknode_headers", "set_up_overland_constituent_transport",
    "read_analyzer_file", "update_analyzers 8"};

const std::vector<std::string> pass_order = {
    "advance_time_step", "start_next_precipitation_event", "initialize_event_state", "update_rainfall_intensity",
    "apply_rainfall_to_surface", "apply_overland_point_sources", "infiltration_step", "hydrometeorology_step",
    "soil_evapotranspiration_step", "sacramento_step", "conceptual_groundwater_step",
    "soil_column_constituent_step", "overland_flow_step", "subsurface_drain_step",
    "sediment_constituent_source_step", "overland_constituent_step", "overland_constituent_transport_step",
    "groundwater_step", "overland_lake_step", "channel_routing_step", "read_next_channel_point_input",
    "track_peak_discharge", "channel_sediment_constituent_step", "channel_constituent_sources_step",
    "channel_constituent_routing_step", "print_progress", "check_event_end", "end_event_transition",
    "finish_event", "write_time_series_outputs", "write_output_maps", "update_analyzers 1"};

struct driver : ::testing::Test {
    zavro_test::temp_dir dir;
    run_steps steps = recording_steps();

    void SetUp() override {
        reset_path_settings();
        std::filesystem::current_path(dir.path());
        calls.clear();
        actions.clear();
        error_state = error_record{};
        // A project with every optional set-up step switched on; the clock
        // starts the loop and the end test ends it after `passes_before_end`.
        actions["apply_run_parameters"] = [](run_state& s) {
            s.all_contam_output = s.ov_con_trans = s.chan_con_trans = 1;
            s.project_input.analyzers_given = 1;
        };
        actions["initialize_simulation_clock"] = [](run_state& s) {
            s.run_on = 1;
            passes_left = passes_before_end;
        };
        passes_before_end = 1;
        actions["check_event_end"] = [](run_state& s) {
            if (--passes_left <= 0) s.run_on = 0;
        };
    }
    void TearDown() override {
        error_state = error_record{};
        reset_path_settings();
    }

    int run(std::string& console, run_console console_of_run = run_console::full) {
        capture_output out(capture_output::both_streams);
        const int result = run_single_simulation("project.prj", nullptr, console_of_run, steps);
        console = out.finish();
        return result;
    }
    static std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

}  // namespace

TEST_F(driver, calls_every_step_in_the_fixed_order) {
    passes_before_end = 2;
    std::string console;
    EXPECT_EQ(run(console), 0);
    EXPECT_EQ(calls, concat({setup_order, pass_order, pass_order,
                             {"write_run_summaries", "update_analyzers 16", "close_model_files"}}));
    EXPECT_NE(console.find("total time to init(s):"), std::string::npos);
    EXPECT_NE(console.find("Running....\n"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(driver, optional_set_up_steps_are_skipped_when_their_cards_are_off) {
    actions["apply_run_parameters"] = [](run_state& s) { s.all_contam_output = 1; };
    std::string console;
    run(console);
    for (const char* skipped : {"setup_constituent_map_outputs", "setup_constituent_channel_outputs",
                                "read_analyzer_file"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), skipped), 0) << skipped;
}

TEST_F(driver, the_first_fatal_code_stops_the_run_and_the_clean_up_still_runs) {
    actions["infiltration_step"] = [](run_state&) { error_state.code = 56; };
    std::string console;
    EXPECT_EQ(run(console), 0);
    std::vector<std::string> expected = setup_order;
    expected.insert(expected.end(), pass_order.begin(), pass_order.begin() + 7);
    expected.push_back("close_model_files");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_NE(console.find("\nError: Outlet slope not specified.\n"), std::string::npos);
    EXPECT_NE(console.find("Run time:"), std::string::npos);
    EXPECT_NE(zavro_test::read_file(dir / "out_time.out").find("total time (s):"), std::string::npos);
}

TEST_F(driver, a_fatal_set_up_step_ends_before_the_loop) {
    actions["open_project_files"] = [](run_state&) { store_error(4, "output summary", ""); };
    std::string console;
    run(console);
    EXPECT_EQ(calls, (std::vector<std::string>{"apply_run_parameters", "check_project_options",
                                               "open_project_files", "close_model_files"}));
    EXPECT_NE(console.find("Error: Unable to open output summary file.\n  (File: )\n"), std::string::npos);
    EXPECT_EQ(console.find("Running"), std::string::npos);
}

TEST_F(driver, a_warning_is_printed_and_the_run_goes_on) {
    actions["check_project_options"] = [](run_state&) { error_state.code = 41; };
    std::string console;
    EXPECT_EQ(run(console), 0);
    EXPECT_EQ(calls.back(), "close_model_files");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "write_run_summaries"), calls.end());
    EXPECT_NE(console.find("Warning: You have specified neither"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(driver, a_code_left_by_an_unchecked_step_is_reported_before_the_clean_up) {
    actions["read_analyzer_file"] = [](run_state&) { error_state.code = 56; };
    std::string console;
    EXPECT_EQ(run(console), 0);
    EXPECT_EQ(calls, concat({setup_order, {"update_analyzers 32", "close_model_files"}}));
    EXPECT_NE(console.find("Error: Outlet slope not specified."), std::string::npos);
    EXPECT_EQ(console.find("Running...."), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);

    // The same at the end of a pass: the analyzers' own notification left it.
    calls.clear();
    actions.erase("read_analyzer_file");
    steps.update_analyzers = [](run_state& s, int mask) {
        record("update_analyzers " + std::to_string(mask), s);
        if (mask == 1) error_state.code = 56;
    };
    run(console);
    EXPECT_EQ(calls, concat({setup_order, pass_order, {"update_analyzers 32", "close_model_files"}}));
    EXPECT_EQ(error_state.fatal, 1);

    // A warning left pending still ends the run before its summaries, so the
    // run counts as failed although the warning itself is not fatal.
    calls.clear();
    steps.update_analyzers = [](run_state& s, int mask) {
        record("update_analyzers " + std::to_string(mask), s);
        if (mask == 8) error_state.code = 55;
    };
    run(console);
    EXPECT_EQ(calls, concat({setup_order, {"update_analyzers 32", "close_model_files"}}));
    EXPECT_NE(console.find("\nWarning: Write hydrograph time step not specified"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}

TEST_F(driver, a_negative_code_is_the_result) {
    actions["read_analyzer_file"] = [](run_state&) { error_state.code = -3; };
    std::string console;
    EXPECT_EQ(run(console), -3);
}

TEST_F(driver, quiet_runs_keep_the_console_short) {
    struct case_t {
        run_console console_of_run;
        int super_quiet;
        bool init_and_running_lines;
        bool run_time_line;
    } cases[] = {
        {run_console::full, 0, true, true},
        {run_console::quiet, 0, false, false},
        {run_console::full, 1, false, true},
        {run_console::quiet, 1, false, false},
    };
    for (const case_t& c : cases) {
        calls.clear();
        const int super_quiet = c.super_quiet;
        actions["apply_run_parameters"] = [super_quiet](run_state& s) { s.super_quiet = super_quiet; };
        std::string console;
        run(console, c.console_of_run);
        const std::string label = (c.console_of_run == run_console::quiet ? "quiet" : "full") +
                                  std::string(c.super_quiet ? ", SUPER_QUIET" : "");
        EXPECT_EQ(console.find("total time to init(s):") != std::string::npos, c.init_and_running_lines) << label;
        EXPECT_EQ(console.find("Running....") != std::string::npos, c.init_and_running_lines) << label;
        EXPECT_EQ(console.find("Run time:") != std::string::npos, c.run_time_line) << label;
    }
}

TEST_F(driver, the_run_time_line_is_one_form_whatever_the_thread_count) {
    const int saved = process_context.thread_count;
    for (int threads : {4, 1}) {
        std::string console;
        process_context.thread_count = threads;
        run(console);
        EXPECT_EQ(console.find("0: Run time"), std::string::npos) << threads;
        EXPECT_NE(console.find("Run time: "), std::string::npos) << threads;
    }
    process_context.thread_count = saved;
    // Each run appended one line to the time file.
    const std::string log = zavro_test::read_file(dir / "out_time.out");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(driver, the_summary_file_gets_the_running_line) {
    actions["open_project_files"] = [](run_state& s) {
        ASSERT_TRUE(s.summary_file.open(std::string("run.sum"), "w"));
        error_log_file = &s.summary_file;
    };
    actions["apply_run_parameters"] = [](run_state& s) { s.super_quiet = 1; };
    steps.close_model_files = [](run_state& s) { s.summary_file.close(); };
    std::string console;
    run(console);
    EXPECT_EQ(zavro_test::read_file(dir / "run.sum"), "Running.... \n\n");
    EXPECT_EQ(error_log_file, nullptr);
}
