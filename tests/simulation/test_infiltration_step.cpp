// The infiltration step: its schedule and bookkeeping, the exfiltration of
// groundwater that stands above the ground, the capillary drive of each run,
// and whole runs of the three Green-Ampt forms whose water balance closes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "overland/green_ampt.hpp"
#include "overland/richards_solver.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

namespace {

using zavro_test::value_after;

using namespace zavro;
namespace fs = std::filesystem;

enum class method { green_ampt, redistribution, layered };

constexpr double now = 2451545.0;  // Julian days
constexpr double interval_s = 600.0;

// A run state of n cells of 10 m (100 m2) on flat ground at 100 m, whose
// infiltration falls due now, 600 s after its last run. Soil: Ks 1e-6 m/s,
// psi 0.11 m, porosity 0.45, moisture 0.15; layered soil type 1 of
// Ks 3.6 cm/h over layers of 10 and 40 cm.
struct step_state {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;

    step_state(int n, method m) {
        error_state = error_record{};
        s.num_cells = n;
        s.gridsize = 10.0;
        s.infiltration_scheme = m == method::green_ampt       ? infiltration_kind::green_ampt
                                : m == method::redistribution ? infiltration_kind::green_ampt_redistribution
                                                              : infiltration_kind::layered_green_ampt;
        s.soil_moist_depth = 100.0;  // cm
        for (vec1* v : {&s.overland_depth, &s.cum_infiltration, &s.cum_infiltration_prev, &s.infil_flux_cell,
                        &s.infiltrated_depth_cell, &s.infil_since_et, &s.conductivity, &s.capillary, &s.porosity,
                        &s.moisture, &s.pore_index, &s.residual_sat, &s.redist_initial_moisture,
                        &s.redist_front_work, &s.redist_surface_moisture, &s.elevation, &s.elevgw,
                        &s.exfil_depth_cell, &s.wetdep})
            alloc_double_vector(*v, n, "test");
        for (ivec1* v : {&s.yes_exfil, &s.iter_pond_1, &s.iter_n, &s.iter_i_less_k, &s.no_wat_prof, &s.soiltype})
            alloc_int_vector(*v, n, "test");
        alloc_double_matrix_named(n, 4, s.THETA_ML, "THETA_ML");
        for (int c = 1; c <= n; ++c) {
            s.conductivity[c] = 1e-6;
            s.capillary[c] = 0.11;
            s.porosity[c] = 0.45;
            s.moisture[c] = 0.15;
            s.pore_index[c] = 0.5;
            s.residual_sat[c] = 0.05;
            s.elevation[c] = 100.0;
            s.elevgw[c] = 90.0;
            s.soiltype[c] = 1;
            for (int k = 1; k <= 3; ++k) s.THETA_ML[c][k] = 0.15;
        }
        soil_layer_record& soil = s.soil_layer_block[1];
        for (int k = 0; k < 3; ++k) {
            soil.KS[k] = 3.6;
            soil.mlga_hc[k] = 11.0;
            soil.THETAS[k] = 0.45;
        }
        soil.thickness[0] = 10.0;
        soil.thickness[1] = 40.0;

        s.event_infiltration_count = 1;
        s.surface_water_present = 1;
        s.event_active = 1;
        s.current_time = now;
        s.infiltration.set_interval(interval_s);
        s.infiltration.last = now - interval_s / 86400.0;
        s.infiltration.next = now;
        s.water_input.set_interval(30.0);
    }
    ~step_state() {
        destroy_run_state(s);
        error_state = error_record{};
    }
    void later(double seconds) { s.current_time += seconds / 86400.0; }
};

TEST(InfiltrationStep, books_each_calls_infiltration_once_and_keeps_its_schedule) {
    step_state st(2, method::green_ampt);
    run_state& s = st.s;
    s.overland_depth[1] = 0.01;  // ponded; cell 2 is dry
    infiltration_step(s);

    const double f1 = s.cum_infiltration[1];
    ASSERT_GT(f1, 0.0);
    EXPECT_NEAR(s.overland_depth[1], 0.01 - f1, 1e-15);
    EXPECT_NEAR(s.total_amount_of_infiltration, f1 * 100.0, 1e-12);
    EXPECT_EQ(s.infiltrated_depth_cell[1], f1);
    EXPECT_EQ(s.cum_infiltration_prev[1], f1);
    EXPECT_EQ(s.infiltrated_depth_cell[2], 0.0);
    EXPECT_EQ(s.event_infiltration_count, 1) << "only the redistribution form counts its calls";
    EXPECT_DOUBLE_EQ(s.infiltration.last, now);
    EXPECT_DOUBLE_EQ(s.infiltration.next, now + interval_s / 86400.0);

    // Not due again before its interval has passed.
    st.later(300);
    infiltration_step(s);
    EXPECT_EQ(s.cum_infiltration[1], f1);

    // The next call books only its own infiltration.
    st.later(300);
    infiltration_step(s);
    const double f2 = s.cum_infiltration[1];
    ASSERT_GT(f2, f1);
    EXPECT_NEAR(s.total_amount_of_infiltration, f2 * 100.0, 1e-12);
    EXPECT_NEAR(s.infiltrated_depth_cell[1], f2, 1e-15);
    EXPECT_NEAR(s.overland_depth[1] + s.cum_infiltration[1], 0.01, 1e-15);
}

TEST(InfiltrationStep, the_redistribution_form_counts_its_calls_and_feeds_the_soil_accounting) {
    step_state st(1, method::redistribution);
    run_state& s = st.s;
    s.overland_depth[1] = 0.5 * 1e-6 * interval_s;  // below Ks: all of it enters
    infiltration_step(s);
    EXPECT_EQ(s.event_infiltration_count, 2);
    EXPECT_EQ(s.overland_depth[1], 0.0);
    EXPECT_NEAR(s.infil_since_et[1], 3e-4, 1e-18);
    EXPECT_NEAR(s.total_amount_of_infiltration, 3e-4 * 100.0, 1e-15);
}

// Exfiltration: J = D x K / (soil depth) x dt with D the head of the water
// table over the surface water. 0.1 m x 1e-6 m/s / 1 m x 600 s = 6e-5 m; with
// saturated groundwater and the table below the ground the surface loses
// 36 cm/h x 600 s = 0.06 m, at most what it holds; the layered form takes
// the layer-1 conductivity through layers 1 and 2:
// 0.1 m x 3.6 cm/h / 50 cm x 600 s / 3600 = 0.0012 m.
TEST(InfiltrationStep, groundwater_above_the_ground_exfiltrates_onto_the_cells_that_may) {
    struct exfil_case {
        const char* what;
        method m;
        int gw_simulation, boundary;
        double depth, water_table;
        double depth_after, exfiltrated, head_gain, head_loss;  // m, m, m3, m3
    } cases[] = {
        {"redistribution: table 0.1 m above the ground", method::redistribution, 0, 0, 0.0, 100.1, 6e-5, 6e-5, 0, 0},
        {"redistribution: a table below the ground takes nothing", method::redistribution, 0, 0, 0.001, 99.0,
         0.001, 0.0, 0, 0},
        {"saturated groundwater: leakage empties the cell", method::redistribution, 1, 0, 0.001, 99.0, 0.0, -0.001,
         0, 0},
        {"saturated groundwater: a head boundary keeps its depth", method::redistribution, 1, 2, 0.001, 99.0, 0.001,
         -0.001, 0.1, 0},
        {"saturated groundwater: a head boundary passes the rise on", method::redistribution, 1, 3, 0.0, 100.1, 0.0,
         6e-5, 0, 6e-3},
        {"layered soil: through the two upper layers", method::layered, 0, 0, 0.0, 100.1, 0.0012, 0.0012, 0, 0},
        {"plain Green-Ampt never exfiltrates", method::green_ampt, 0, 0, 0.0, 100.1, 0.0, 0.0, 0, 0},
    };
    for (const exfil_case& c : cases) {
        SCOPED_TRACE(c.what);
        step_state st(1, c.m);
        run_state& s = st.s;
        s.exfil_present = 1;
        s.yes_exfil[1] = 1;
        s.gw_simulation = c.gw_simulation;
        s.gw_leakage_rate = 36.0;  // cm/h
        s.elevgw[1] = c.water_table;
        s.overland_depth[1] = c.depth;
        if (c.boundary) {
            s.ov_boundary = 1;
            alloc_int_vector(s.boundary_type, 1, "boundary_type");
            s.boundary_type[1] = c.boundary;
        }
        infiltration_step(s);
        EXPECT_NEAR(s.overland_depth[1], c.depth_after, 1e-15);
        EXPECT_NEAR(s.exfil_depth_cell[1], c.exfiltrated, 1e-15);
        EXPECT_NEAR(s.total_amount_of_exfiltration, c.exfiltrated * 100.0, 1e-12);
        EXPECT_NEAR(s.volume_gained_from_specified_head_boundary, c.head_gain, 1e-12);
        EXPECT_NEAR(s.volume_lost_to_specified_head_boundary, c.head_loss, 1e-12);
        // The layered rule divides by the cell's own layer depths; the
        // run-wide setting stays the card's value for later cells and steps.
        EXPECT_EQ(s.soil_moist_depth, 100.0);
    }
}

// The capillary drive belongs to the run: a second run with wetter soil
// infiltrates with its own drive, 0.11 x (0.45 - 0.40) m, not the first's.
// A soil column that sits on its water table is not solved: the water
// table exchanges water with the surface through the soil layers (average
// conductivity over their depth), in both directions; with the water table
// below the surface water the cell loses water and no floor holds it at a
// depth, only an empty surface.
TEST(InfiltrationStep, soil_columns_on_their_water_table_exchange_water_both_ways) {
    struct exchange_case {
        const char* what;
        double depth, table;  // m, m
        double expected;      // m of surface water after 600 s
    };
    // avgks 3.6 cm/h over totaldz 60 cm: a head of D m moves D x 0.06 / 6 m in 600 s.
    const exchange_case cases[] = {
        {"table 0.1 m above the ground", 0.0, 100.1, 0.1 * 3.6 / 60.0 * 600.0 / 3600.0},
        {"table below the surface water", 0.05, 100.0, 0.05 - 0.05 * 3.6 / 60.0 * 600.0 / 3600.0},
        {"a thin film drawn away", 0.0001, 99.5, 0.0},
    };
    for (const exchange_case& c : cases) {
        SCOPED_TRACE(c.what);
        step_state st(1, method::green_ampt);
        run_state& s = st.s;
        s.infiltration_scheme = infiltration_kind::richards;
        for (vec1* v : {&s.inf_rich, &s.downward_flux_cm, &s.gw_recharge_cm, &s.surface_moisture, &s.avgks,
                        &s.totaldz})
            alloc_double_vector(*v, 1, "test");
        ASSERT_TRUE(allocate_richards_columns(s.richards, 1, 4, 1));
        s.richards.numcells[1] = 1;
        s.richards.THETA[1][1] = 0.45;
        s.avgks[1] = 3.6;
        s.totaldz[1] = 60.0;
        s.yes_exfil[1] = 1;
        s.exfil_present = 1;
        s.elevgw[1] = c.table;
        s.overland_depth[1] = c.depth;
        infiltration_step(s);
        EXPECT_EQ(error_state.fatal, 0);
        EXPECT_NEAR(s.overland_depth[1], c.expected, 1e-15);
        EXPECT_NEAR(s.total_amount_of_exfiltration, (c.expected - c.depth) * 100.0, 1e-12);
        EXPECT_NEAR(s.cum_infiltration[1], 0.0, 0.0);
        EXPECT_DOUBLE_EQ(s.surface_moisture[1], 0.45);
    }
}

// After the column step every land cell's surface moisture is the content of
// its column's top node; a cell under an overland lake keeps its own. Enough
// cells for the columns to be shared among the threads.
TEST(InfiltrationStep, soil_columns_give_the_surface_moisture_of_land_cells) {
    const int n = 300;
    step_state st(n, method::green_ampt);
    run_state& s = st.s;
    s.infiltration_scheme = infiltration_kind::richards;
    for (vec1* v : {&s.inf_rich, &s.downward_flux_cm, &s.gw_recharge_cm, &s.surface_moisture})
        alloc_double_vector(*v, n, "test");
    ASSERT_TRUE(allocate_richards_columns(s.richards, n, 4, 4));
    s.overland_lake_map_given = 1;
    s.oland_lake_new = ivec1::zeroed(n);
    for (int k = 1; k <= n; ++k) {
        s.richards.numcells[k] = 1;
        s.richards.THETA[k][1] = 0.2 + k * 1e-4;
        s.yes_exfil[k] = 1;  // not solved: the content stays as set
        s.surface_moisture[k] = -1.0;
        if (k % 7 == 0) s.oland_lake_new[k] = 1;
    }
    infiltration_step(s);
    EXPECT_EQ(error_state.fatal, 0);
    for (int k = 1; k <= n; ++k)
        ASSERT_EQ(s.surface_moisture[k], k % 7 == 0 ? -1.0 : 0.2 + k * 1e-4) << "cell " << k;
}

TEST(InfiltrationStep, each_run_uses_its_own_capillary_drive) {
    const double dt = interval_s, k = 1e-6;
    std::vector<double> infiltrated;
    for (double moisture : {0.15, 0.40}) {
        step_state st(1, method::green_ampt);
        st.s.moisture[1] = moisture;
        st.s.overland_depth[1] = 0.05;
        infiltration_step(st.s);
        const double drive = 0.11 * (0.45 - moisture);
        const double f_end = green_ampt_depth(0.0, drive, k * dt, 0.001);
        EXPECT_NEAR(st.s.cum_infiltration[1], k * (1 + drive / f_end) * dt, 1e-15) << "moisture " << moisture;
        infiltrated.push_back(st.s.cum_infiltration[1]);
    }
    EXPECT_GT(infiltrated[0], infiltrated[1] * 1.5);
}

// Between the events of a long-term run, with no water anywhere, the
// infiltration waits for the next event.
TEST(InfiltrationStep, a_quiet_surface_hands_the_schedule_to_the_next_event) {
    for (int quiet : {0, 1}) {
        SCOPED_TRACE(quiet ? "quiet" : "an event is under way");
        step_state st(1, method::redistribution);
        run_state& s = st.s;
        s.event = 1;
        s.event_start_times[2] = now + 2.0;
        s.redist_initialised = 1;
        s.surface_water_present = 0;
        s.event_active = quiet ? 0 : 1;
        infiltration_step(s);
        if (quiet) {
            EXPECT_DOUBLE_EQ(s.infiltration.next, now + 2.0 + 30.0 / 86400.0);
            EXPECT_EQ(s.redist_initialised, 0);
        } else {
            EXPECT_DOUBLE_EQ(s.infiltration.next, now + interval_s / 86400.0);
            EXPECT_EQ(s.redist_initialised, 1);
        }
    }
}

// ---- whole runs ----------------------------------------------------------------------

struct finished_event {
    int events = 0;
    double rain = 0, infiltrated = 0, surface = 0, error = 1;  // m3
    double run_infiltration = 0;                               // m3
    std::vector<double> cell_infiltration;                     // m
};
finished_event finished;

void record_event(run_state& s) {
    const bool closing = s.event_finished != 0;
    finish_event(s);
    if (!closing) return;
    finished.events += 1;
    finished.rain = s.event_reference_volume;
    finished.infiltrated = s.volume_of_infiltrated_water;
    finished.surface = s.final_volume_on_surface;
    finished.error = s.mass_conservation_error;
    finished.run_infiltration = s.total_amount_of_infiltration;
    finished.cell_infiltration.assign(s.cum_infiltration.data() + 1, s.cum_infiltration.data() + 1 + s.num_cells);
}

// The water stays on the cell where it falls: the runs test the soil alone.
void keep_water_in_place(run_state& s) {
    if (!due_now(s, s.water_input.next)) return;
    s.water_input.last = s.current_time;
    s.water_input.next = s.current_time + s.water_input.interval_days;
}

std::string summary_text;  // the summary file of the latest run

std::string run_infiltration_project(const std::string& project) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(std::string(ZAVRO_FIXTURES) + "/infiltration", dir.path(), fs::copy_options::recursive);
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.finish_event = record_event;
    steps.overland_flow_step = keep_water_in_place;
    finished = {};
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const int result = run_single_simulation(project, nullptr, run_console::full, steps);
    const std::string console = out.finish();
    EXPECT_EQ(result, 0) << console;
    EXPECT_EQ(error_state.fatal, 0) << console;
    summary_text = zavro_test::read_file(dir.path() / "run.sum");
    reset_path_settings();
    return console;
}

// 30 mm/h for 40 minutes on six 30 m cells (20 mm over 5,400 m2 = 108 m3),
// faster than either soil takes it: the cells pond, and what the soil took
// and what lies on the surface make up the rain. Cells 1, 2, 5 are loam
// (Ks 0.36 cm/h), cells 3, 4, 6 clay loam (0.18 cm/h). The run's totals say
// so too: the infiltrated water is an outflow of plain Green-Ampt and is held
// in the simple soil layer of the two forms that keep the soil's water.
TEST(InfiltrationRuns, each_green_ampt_form_closes_the_event_balance) {
    for (const char* project : {"green_ampt.prj", "inf_redist.prj", "layered.prj"}) {
        SCOPED_TRACE(project);
        const std::string console = run_infiltration_project(project);
        ASSERT_EQ(finished.events, 1) << console;
        EXPECT_NEAR(finished.rain, 108.0, 1e-9);
        EXPECT_GT(finished.infiltrated, 0.0);
        EXPECT_GT(finished.surface, 0.0) << "the cells ponded";
        EXPECT_NEAR(finished.infiltrated + finished.surface, finished.rain, 1e-9);
        EXPECT_NEAR(finished.error, 0.0, 1e-12);
        EXPECT_NEAR(finished.run_infiltration, finished.infiltrated, 1e-9);
        ASSERT_EQ(finished.cell_infiltration.size(), 6u);
        const std::vector<double>& f = finished.cell_infiltration;
        EXPECT_DOUBLE_EQ(f[0], f[1]);
        EXPECT_DOUBLE_EQ(f[0], f[4]);
        EXPECT_DOUBLE_EQ(f[2], f[3]);
        EXPECT_DOUBLE_EQ(f[2], f[5]);
        EXPECT_GT(f[0], f[2]) << "the loam takes more than the clay loam";

        EXPECT_NEAR(value_after(summary_text, "Overall mass balance error ="), 0.0, 1e-6) << summary_text;
        EXPECT_NEAR(value_after(summary_text, "Mass balance error of surface components ="), 0.0, 1e-6);
        EXPECT_NEAR(value_after(summary_text, "mass conservation error:"), 0.0, 1e-6);
        if (std::string(project) != "green_ampt.prj") {
            const double initial = value_after(summary_text, "Initial volume in soil over simple soil depth");
            const double held = value_after(summary_text, "Final volume in soil over simple soil depth");
            EXPECT_NEAR(held - initial, finished.run_infiltration, 0.01) << summary_text;
            EXPECT_NEAR(value_after(summary_text, "Simple soil moisture mass balance ="), 0.0, 1e-6);
        }
    }
}

}  // namespace
