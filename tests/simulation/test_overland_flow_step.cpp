// The overland flow step: whole runs of the small tilted plane (with and
// without a dike and its low spot) through the model's own steps, the stop
// for the schemes not built and for a depth that is not a number, and the
// step's bookkeeping on a hand-made state.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

struct overland_call {
    double dt = 0;               // s
    double qout = 0;             // m3/s after the step
    double discharge_added = 0;  // added to the run's discharge total, m3
};

struct overland_run_record {
    std::vector<overland_call> calls;
    double largest_dike_flux = 0;  // m3/s across the x faces of column 2
    double rain = 0, surface = 0, discharge = 0, event_discharge = 0;  // m3 at the end of the event
    std::vector<int> low_spot_flow_cell;
    double spot_flow = 0;
    int finished = 0;
    int nan_at_pass = -1;  // the pass whose step finds a depth that is not a number
    int cliff_at_pass = -1;  // the pass whose step finds 2 m of water on a 90 km cliff in cell 1
    // The event's boundary volumes and balance, m3.
    double head_out = 0, head_in = 0, slope_out = 0, discharge_in = 0, discharge_out = 0;
    double balance_in = 0, balance_out = 0, balance_error = 0;
};
overland_run_record record;

void record_overland_step(run_state& s) {
    if (s.pass_count == record.nan_at_pass) s.overland_depth[3] = std::numeric_limits<double>::quiet_NaN();
    if (s.pass_count == record.cliff_at_pass) {
        s.elevation[1] = 90000.0;
        s.overland_depth[1] = 2.0;
        s.dist_rough[1] = 0.001;
    }
    const bool due = due_now(s, s.water_input.next);
    const double dt = elapsed_seconds(s, s.water_input.last);
    const double total_before = s.total_amount_of_discharge;
    overland_flow_step(s);
    if (!due || error_state.fatal) return;
    record.calls.push_back({dt, s.qout, s.total_amount_of_discharge - total_before});
    if (s.dike_map_given)
        for (int k : {2, 6, 10})
            record.largest_dike_flux = std::max(record.largest_dike_flux, std::fabs(s.overland_flux_x[k]));
}

void record_finish(run_state& s) {
    const bool closing = s.event_finished != 0;
    finish_event(s);
    if (!closing) return;
    record.finished += 1;
    record.rain = s.event_reference_volume;
    record.surface = s.final_volume_on_surface;
    record.discharge = s.total_amount_of_discharge;
    record.event_discharge = s.event_discharge_volume;
    if (!s.low_spot_flow_cell.empty())
        record.low_spot_flow_cell.assign(s.low_spot_flow_cell.data() + 1,
                                         s.low_spot_flow_cell.data() + 1 + s.num_cells);
    if (!s.low_spots.empty()) record.spot_flow = s.low_spots[1].spot_flow;
    record.head_out = s.volume_to_specified_head_out;
    record.head_in = s.volume_from_specified_head_in;
    record.slope_out = s.volume_to_specified_slope_out;
    record.discharge_in = s.volume_from_specified_discharge_in;
    record.discharge_out = s.volume_to_specified_discharge_out;
    record.balance_in = s.mass_balance_input;
    record.balance_out = s.mass_balance_output;
    record.balance_error = s.mass_conservation_error;
}

struct run_outcome {
    std::string console;
    int fatal = 0;
};

// Runs `project` from a copy of the fixture folder `folder`, whose text may
// be replaced by `project_text`.
run_outcome run_project(const std::string& folder, const std::string& project, const std::string& project_text = "",
                        int nan_at_pass = -1, int cliff_at_pass = -1) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(std::string(ZAVRO_FIXTURES) + "/" + folder, dir.path(), fs::copy_options::recursive);
    if (!project_text.empty()) zavro_test::write_file(dir / project, project_text);
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.overland_flow_step = record_overland_step;
    steps.finish_event = record_finish;
    record = {};
    record.nan_at_pass = nan_at_pass;
    record.cliff_at_pass = cliff_at_pass;
    run_outcome outcome;
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation(project, nullptr, run_console::full, steps);
        outcome.console = out.finish();
    }
    outcome.fatal = error_state.fatal;
    reset_path_settings();
    return outcome;
}

// The outlet volume of every step is booked once, in m3, and the step leaves
// the discharge in m3/s: the totals are the sum of qout x dt.
void expect_discharge_booked_in_cubic_metres() {
    double sum = 0;
    for (const overland_call& call : record.calls) {
        EXPECT_NEAR(call.discharge_added, call.qout * call.dt, 1e-12);
        sum += call.qout * call.dt;
    }
    EXPECT_NEAR(record.discharge, sum, 1e-9);
    EXPECT_NEAR(record.event_discharge, sum, 1e-9);
}

TEST(overland_flow_step, the_tilted_plane_drains_through_its_outlet) {
    const run_outcome o = run_project("projects", "tilted_plane.prj");
    ASSERT_EQ(o.fatal, 0) << o.console;
    ASSERT_EQ(record.finished, 1);
    // 12 mm/h for 30 min on 10,800 m2; 120 minutes of 10 s steps.
    EXPECT_NEAR(record.rain, 64.8, 1e-9);
    ASSERT_EQ(record.calls.size(), 720u);
    for (const overland_call& call : record.calls) EXPECT_DOUBLE_EQ(call.dt, 10.0);
    expect_discharge_booked_in_cubic_metres();
    EXPECT_GT(record.discharge, 1.0);
    EXPECT_NEAR(record.surface + record.discharge, record.rain, 1e-9);
    // Rising while it rains: the discharge at 30 min exceeds that at 10 min.
    EXPECT_GT(record.calls[179].qout, record.calls[59].qout);
    EXPECT_GT(record.calls[59].qout, 0.0);
}

// A dike between columns 2 and 3 passes water only over its low spot.
TEST(overland_flow_step, water_crosses_a_dike_only_at_its_low_spot) {
    const run_outcome o = run_project("overland", "dike_plane.prj");
    ASSERT_EQ(o.fatal, 0) << o.console;
    EXPECT_NE(o.console.find("reading overland flow dike map from file: maps/dike.asc\n"), std::string::npos);
    ASSERT_EQ(record.finished, 1);
    EXPECT_EQ(record.largest_dike_flux, 0.0);
    ASSERT_EQ(record.low_spot_flow_cell.size(), 12u);
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(record.low_spot_flow_cell[k - 1], (k == 6 || k == 7) ? 1 : 0) << k;
    EXPECT_GT(record.spot_flow, 0.0);
    expect_discharge_booked_in_cubic_metres();
    EXPECT_NEAR(record.surface + record.discharge, record.rain, 1e-9);
}

// The plane with a pond held at 100.12 m in its north-west corner (type 2,
// ground 100.09 m: filled with 0.03 m x 900 m2 at the first step) and the two
// upper cells of its east edge draining at a slope of 0.001 (type 1, the
// north-east cell a corner with two edge faces). The event's boundary volumes
// are what the run totals gained during the event, and the balance closes:
// rain + fill + head inflow = surface + outlet + slope, head and discharge outflow,
// with each overland scheme.
TEST(overland_flow_step, boundary_volumes_close_the_event_balance) {
    const std::string text = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/boundaries/boundary_plane.prj");
    for (const char* scheme : {"OVERTYPE explicit", "OVERTYPE ade", "OVERTYPE ade-pc"}) {
        SCOPED_TRACE(scheme);
        std::string changed = text;
        changed.replace(changed.find("OVERTYPE         explicit"), 25, scheme);
        const run_outcome o = run_project("boundaries", "boundary_plane.prj", changed);
        ASSERT_EQ(o.fatal, 0) << o.console;
        ASSERT_EQ(record.finished, 1);
        EXPECT_NEAR(record.rain, 64.8, 1e-9);
        EXPECT_NEAR(record.discharge_in, 0.03 * 900.0, 1e-9);
        EXPECT_GT(record.slope_out, 1.0);
        EXPECT_GT(record.head_out, 0.0);  // the rain on the pond and what runs into it
        EXPECT_EQ(record.discharge_out, 0.0);
        expect_discharge_booked_in_cubic_metres();
        const double in = record.rain + record.discharge_in + record.head_in;
        const double out = record.surface + record.discharge + record.slope_out + record.head_out;
        EXPECT_NEAR(in, out, 1e-9);
        EXPECT_NEAR(record.balance_in, in, 1e-9);
        EXPECT_NEAR(record.balance_out, out, 1e-9);
        EXPECT_NEAR(record.balance_error, 0.0, 1e-12);
    }
}

// Without an overland method card the alternating-direction scheme routes the
// plane; "ade-pc" too. Both close the balance and give the explicit scheme's
// outlet volume within 2 % (the three schemes differ in how the outlet drains
// within a step).
TEST(overland_flow_step, the_default_and_the_predictor_corrector_schemes_route_the_plane) {
    const run_outcome explicit_run = run_project("projects", "tilted_plane.prj");
    ASSERT_EQ(explicit_run.fatal, 0) << explicit_run.console;
    const double explicit_discharge = record.discharge;
    const std::string text = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/projects/tilted_plane.prj");
    for (const char* scheme : {"# default scheme", "OVERTYPE ade-pc"}) {
        SCOPED_TRACE(scheme);
        std::string changed = text;
        changed.replace(changed.find("OVERTYPE         explicit"), 25, scheme);
        const run_outcome o = run_project("projects", "tilted_plane.prj", changed);
        ASSERT_EQ(o.fatal, 0) << o.console;
        ASSERT_EQ(record.finished, 1);
        ASSERT_EQ(record.calls.size(), 720u);
        expect_discharge_booked_in_cubic_metres();
        EXPECT_NEAR(record.surface + record.discharge, record.rain, 1e-9);
        EXPECT_NEAR(record.balance_error, 0.0, 1e-9);
        EXPECT_NEAR(record.discharge / explicit_discharge, 1.0, 0.02);
    }
}

// Flow off a cliff empties its cell faster than the shortest sub-step of the
// alternating-direction scheme: the run stops with its three lines, failed,
// and no event summary follows.
TEST(overland_flow_step, a_sub_step_below_the_shortest_fails_the_run) {
    std::string text = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/projects/tilted_plane.prj");
    text.replace(text.find("OVERTYPE         explicit"), 25, "OVERTYPE ade");
    const run_outcome o = run_project("projects", "tilted_plane.prj", text, -1, 5);
    EXPECT_EQ(o.fatal, 1);
    EXPECT_NE(o.console.find("The ADE overland routing time step is getting really small\n"
                             "Reduce the model time step by a factor of 2 and try again.\n"
                             "Program stopped.\n"),
              std::string::npos)
        << o.console;
    EXPECT_EQ(record.calls.size(), 3u);  // passes 2 to 4 routed
    EXPECT_EQ(record.finished, 0);
}

TEST(overland_flow_step, a_depth_that_is_not_a_number_stops_the_run) {
    const run_outcome o = run_project("projects", "tilted_plane.prj", "", 5);
    EXPECT_EQ(o.fatal, 1);
    EXPECT_NE(o.console.find("A non-real overland flow water depth has been detected in cell 3 after applying "
                             "overland boundary conditions and overland pumping.\n"),
              std::string::npos)
        << o.console;
    EXPECT_EQ(record.calls.size(), 3u);  // passes 2 to 4 routed; the first is not due
    EXPECT_EQ(record.finished, 0);
}

// A one-cell state for the step's own bookkeeping.
class OverlandStepState : public ::testing::Test {
protected:
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    const double T = 2451545.0;

    void SetUp() override {
        error_state = error_record{};
        s.num_cells = 1;
        s.gridsize = 10.0;
        s.overtype = 1;
        s.quiet = 1;
        for (vec1* v : {&s.elevation, &s.slope_x, &s.slope_y, &s.retent_dep, &s.dist_rough, &s.overland_depth,
                        &s.overland_depth_work, &s.overland_flux_x, &s.overland_flux_y})
            *v = vec1::zeroed(1);
        for (ivec1* v : {&s.rightcon, &s.leftcon, &s.belowcon, &s.abovecon}) *v = ivec1::zeroed(1);
        s.dist_rough[1] = 0.03;
        s.current_time = T;
        s.water_input.set_interval(10.0);
        s.water_input.last = T - s.water_input.interval_days;
        s.water_input.next = T;
        s.hydromet.next = T + 0.5 / 24;
        s.long_term = 1;
        s.event = 1;
        s.event_start_times[2] = T + 2.0;
        s.surface_water_present = 1;
    }
    void TearDown() override {
        destroy_run_state(s);
        error_state = error_record{};
    }
};

// A quiet surface in a long-term run parks the water input at the next
// event; infiltration follows it, or the hourly schedule while a Richards
// column still takes ponded water.
TEST_F(OverlandStepState, a_quiet_long_term_surface_waits_for_the_next_event) {
    for (int ponded : {0, 1}) {
        SCOPED_TRACE(ponded);
        SetUp();
        s.infiltration_scheme = ponded ? infiltration_kind::richards : infiltration_kind::none;
        s.overland_depth[1] = ponded ? 0.01 : 0.0;  // an isolated cell: water, but no flow
        overland_flow_step(s);
        ASSERT_EQ(error_state.fatal, 0);
        EXPECT_EQ(s.surface_water_present, 0);
        EXPECT_DOUBLE_EQ(s.water_input.next, T + 2.0);
        EXPECT_DOUBLE_EQ(s.water_input.last, T + 2.0 - s.water_input.interval_days);
        EXPECT_EQ(s.qout, 0.0);
        if (ponded) {
            EXPECT_DOUBLE_EQ(s.infiltration.next, s.hydromet.next);
            EXPECT_DOUBLE_EQ(s.infiltration.interval_s, 3600.0);
            EXPECT_DOUBLE_EQ(s.soil_et.interval_days, 1.0 / 24.0);
        } else {
            EXPECT_DOUBLE_EQ(s.infiltration.next, T + 2.0);
            EXPECT_DOUBLE_EQ(s.infiltration.last, s.water_input.last);
        }
    }
}

// While it rains the schedule simply moves on by one interval.
TEST_F(OverlandStepState, while_it_rains_the_surface_is_not_parked) {
    s.rain_falling = 1;
    overland_flow_step(s);
    EXPECT_DOUBLE_EQ(s.water_input.next, T + s.water_input.interval_days);
    EXPECT_EQ(s.surface_water_present, 1);
}

// Snow roughness is set on every pass, also when the step is not due.
TEST_F(OverlandStepState, snow_roughness_applies_on_every_pass) {
    s.num_cells = 2;
    s.dist_rough = vec1::zeroed(2);
    s.dist_rough_copy = vec1::zeroed(2);
    s.snow_swe = vec1::zeroed(2);
    s.dist_rough_copy[1] = 0.03;
    s.dist_rough_copy[2] = 0.04;
    s.snow_swe[1] = 0.1;
    s.snow_roughness_given = 1;
    s.snow_roughness = 0.2;
    s.water_input.next = T + 1.0;  // not due
    overland_flow_step(s);
    EXPECT_EQ(s.dist_rough[1], 0.2);
    EXPECT_EQ(s.dist_rough[2], 0.04);
    s.snow_swe[1] = 0.0;
    overland_flow_step(s);
    EXPECT_EQ(s.dist_rough[1], 0.03);
}

}  // namespace
