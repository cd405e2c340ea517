// The run state: a fresh record holds its defaults, and the teardown leaves
// no process-wide list of the run behind.
#include <gtest/gtest.h>

#include "core/run/model_files.hpp"
#include "core/base/replace_params.hpp"
#include "core/state/run_state.hpp"
#include "core/base/elevation_series.hpp"
#include "core/base/time_series.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;

TEST(run_state, a_fresh_record_holds_its_defaults) {
    auto state = init_run_state();
    EXPECT_EQ(state->num_contaminants, -1);
    EXPECT_EQ(state->overtype, 2);
    EXPECT_DOUBLE_EQ(state->cfs_per_cms, 35.314667);
    EXPECT_DOUBLE_EQ(state->soil_moist_depth, 40.0);
    EXPECT_EQ(state->chan_contam_output_name, "con_output");
    EXPECT_EQ(state->flush_buffer, 5000);
    EXPECT_DOUBLE_EQ(state->run_parameters.latitude, 32.0);
    EXPECT_DOUBLE_EQ(state->run_parameters.longitude, -90.0);
    EXPECT_EQ(state->rain_input.gage_interpolation, 1);
    EXPECT_EQ(state->OV_MASS_INIT.count, 0);
    EXPECT_EQ(state->OV_MASS_INIT.name, "OV_MASS_INIT");
    EXPECT_EQ(state->GLOBAL_GW_MASS.name, "GLOBAL_GW_MASS");
    EXPECT_EQ(state->soil_conc.name, "soil_conc");
    EXPECT_FALSE(state->summary_file.is_open());
    EXPECT_EQ(state->precip_times.count, 0);
    EXPECT_EQ(state->precip_times.records[max_precip_times - 1].year, 0);
    EXPECT_EQ(state->soil_layer_block[soil_layer_block_size - 1].KS[2], 0.0);
}

TEST(run_state, two_runs_each_start_from_a_fresh_record) {
    auto first = init_run_state();
    first->overtype = 1;
    first->run_on = 1;
    destroy_run_state(*first);
    first.reset();
    auto second = init_run_state();
    EXPECT_EQ(second->overtype, 2);
    EXPECT_EQ(second->run_on, 0);
}

TEST(run_state, teardown_empties_the_lists_of_the_run_and_reports_range_errors) {
    auto state = init_run_state();
    time_series_list.push_back(std::make_unique<time_series>());
    // Each run reads its own curves: a later run of a batch must not find the
    // curves of an earlier one (whose replaced values may differ) first.
    new_elevation_series()->name = "weir_crest";
    std::string line = "[A] \"%d\"";
    capture_output parse_out(capture_output::both_streams);
    parse_replace_param_line(line);
    parse_out.finish();
    ASSERT_FALSE(replace_list.empty());

    state->OV_MASS_OUT.grow(2);
    state->OV_MASS_OUT[3] = 1.0;  // one past the end
    state->OV_MASS_OUT[4] = 1.0;

    capture_output out(2);
    destroy_run_state(*state);
    state.reset();
    EXPECT_EQ(out.finish(), "Error: bad range addressed in array OV_MASS_OUT\n");
    EXPECT_TRUE(time_series_list.empty());
    EXPECT_TRUE(elevation_series_list.empty());
    EXPECT_TRUE(replace_list.empty());
}

TEST(run_state, tearing_down_a_fresh_record_prints_nothing) {
    auto state = init_run_state();
    capture_output out(capture_output::both_streams);
    destroy_run_state(*state);
    state.reset();
    EXPECT_EQ(out.finish(), "");
}

TEST(run_state, the_clean_up_closes_the_files_kept_outside_the_run_file_list) {
    zavro_test::temp_dir dir;
    auto state = init_run_state();
    ASSERT_TRUE(state->qin_output_file.open((dir / "qin.out").string(), "w"));
    ASSERT_TRUE(state->superlink_network.superlink_flows_file.open((dir / "superlink_flows.out").string(), "w"));
    ASSERT_TRUE(state->summary_file.open((dir / "run.sum").string(), "w"));
    close_model_files(*state);
    EXPECT_FALSE(state->qin_output_file.is_open());
    EXPECT_FALSE(state->superlink_network.superlink_flows_file.is_open());
    EXPECT_FALSE(state->summary_file.is_open());
}
