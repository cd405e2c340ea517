// Constituents bound to the fine suspended sediment, on small states built
// by hand: the linear partitioning, the bound mass carried over the cells
// and along the channels with the sediment, and the books it is kept in.
//
// Overland: three size classes, 1 and 2 fine, 3 sand, all of 2.65e6 g per m3
// of sediment, cells of 10 m with 0.1 m of water (10 m3); soil mixing layer
// 2 cm deep, porosity 0.4, fine share of the soil 0.5, so its fine solids
// are 0.5 x 100 x 0.02 x 0.6 = 0.6 m3 per cell.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "input/setup_steps.hpp"
#include "quality/constituent_arrays.hpp"
#include "simulation/overland_sediment_steps.hpp"
#include "quality/sediment_bound_constituents.hpp"
#include "input/sediment_setup.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "simulation/process_steps.hpp"
#include "simulation/sediment_constituent_steps.hpp"
#include "support/test_support.hpp"
#include "overland_sediment_support.hpp"
#include "wash_run_support.hpp"

using namespace zavro;

namespace {

constexpr double dx = 10.0, depth = 0.1;
constexpr double rho = 2.65e6;  // g per m3 of sediment
constexpr double soil_fine_solids = 0.5 * dx * dx * 0.02 * 0.6;  // m3

// A rows x cols grid with one contaminant of partition coefficient Kd (L/kg)
// and soil columns of one layer; outlet the last cell, no channels. Class 3
// is sand.
std::unique_ptr<run_state> bound_grid(int rows, int cols, double Kd) {
    std::unique_ptr<run_state> state = sediment_test::sediment_grid(rows, cols, 0.0, 3);
    run_state& s = *state;
    const int n = s.num_cells;
    for (int k = 1; k <= n; ++k) s.overland_depth[k] = depth;
    s.sediment_contam = 1;
    alloc_overland_sediment_constituent_arrays(s);
    overland_sediment& ov = *s.ov_sed;
    const double share[] = {0, 0.3, 0.2, 0.5};
    for (int k = 1; k <= 3; ++k) {
        ov.sed_class[k] = k;
        s.sed_mass_per_volume[k] = rho;
        for (int cell = 1; cell <= n; ++cell) ov.sed_fract[cell][k][1] = share[k];
    }
    ov.part_diam[3] = 0.5;
    s.sand[3] = 1;
    s.num_fine_classes = 2;
    s.num_sand_classes = 1;

    s.ov_con_trans = 1;
    s.soil_con_trans = 1;
    s.constituent_soil_layers = 1;
    s.mixing_layer_depth = 2.0;  // cm
    s.porosity = vec1::zeroed(n);
    for (int k = 1; k <= n; ++k) s.porosity[k] = 0.4;
    alloc_constituent_arrays(s, 1, n, 0);
    for (matrix1* m : {&s.ov_sed_vol_qsx, &s.ov_sed_vol_qsy, &s.ov_sed_vol_susp, &s.ov_vol_sed_susp})
        alloc_double_matrix_named(n, s.num_sed, *m, "overland bound volumes");
    s.water_soil_partition_coef[1] = Kd;
    return state;
}

double& total(run_state& s, int cell) { return s.ov_tot_mass.rows[1][cell]; }
double& soil_change(run_state& s, int cell) { return s.sed_soil_exchange_mass.rows[1][cell]; }
double bound_conc(run_state& s, int cell, int k) { return s.ov_sed_contam_conc.planes[1][cell][k]; }
double attached(run_state& s, int cell, int k) { return s.ov_sed_fract_attached.planes[1][cell][k]; }

// Soil top layer of every cell: `mass` g of which `dissolved` is the
// dissolved fraction.
void set_soil(run_state& s, double mass, double dissolved) {
    for (int cell = 1; cell <= s.num_cells; ++cell) {
        s.soil_mass.planes[1][cell][1] = mass;
        s.soil_frac_diss.planes[1][cell][1] = dissolved;
    }
}

}  // namespace

// Linear isotherm, closed form: with kd = Kd / 1e6 m3/g and S_k the
// suspended concentration of fine class k (g/m3), f_k = kd S_k / (1 + kd sum S).
TEST(SedimentBoundPartition, OverlandFollowsTheLinearIsotherm) {
    struct partition_case {
        const char* name;
        double Kd, fine1, fine2, sand, depth;  // L/kg, m3 suspended, m
        double f1, f2;                          // expected bound fractions
    };
    const double S1 = rho * 0.002 / 10.0, S2 = rho * 0.001 / 10.0;  // 530 and 265 g/m3
    const double kd = 200e-6;
    const partition_case cases[] = {
        {"no partition coefficient: all dissolved", 0.0, 0.002, 0.001, 0.01, depth, 0.0, 0.0},
        {"two fine classes", 200.0, 0.002, 0.001, 0.01, depth, kd * S1 / (1 + kd * (S1 + S2)),
         kd * S2 / (1 + kd * (S1 + S2))},
        {"sand alone binds nothing", 200.0, 0.0, 0.0, 0.05, depth, 0.0, 0.0},
        {"a dry cell without fine sediment holds it all dissolved", 200.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const partition_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = bound_grid(1, 1, c.Kd);
        run_state& s = *state;
        s.overland_depth[1] = c.depth;
        s.ov_sed_vol_susp[1][1] = c.fine1;
        s.ov_sed_vol_susp[1][2] = c.fine2;
        s.ov_sed_vol_susp[1][3] = c.sand;
        total(s, 1) = 50.0;
        s.ov_sed_fract_attached.planes[1][1][1] = 0.7;  // stale values that must not survive
        partition_contaminant_sediment_overland(sediment_bound_view_of(s), 1);
        EXPECT_NEAR(attached(s, 1, 1), c.f1, 1e-15);
        EXPECT_NEAR(attached(s, 1, 2), c.f2, 1e-15);
        EXPECT_EQ(attached(s, 1, 3), 0.0);
        EXPECT_NEAR(s.ov_fraction_dissolved.rows[1][1], 1.0 - c.f1 - c.f2, 1e-15);
        if (c.fine1 > 0) {
            EXPECT_NEAR(bound_conc(s, 1, 1), c.f1 * 50.0 / c.fine1, 1e-12);
        }
        EXPECT_EQ(bound_conc(s, 1, 3), 0.0);
    }

    // A dry cell whose fine sediment has not settled yet keeps its fractions.
    auto state = bound_grid(1, 1, 200.0);
    run_state& s = *state;
    s.overland_depth[1] = 0.0;
    s.ov_sed_vol_susp[1][1] = 0.002;
    s.ov_sed_fract_attached.planes[1][1][1] = 0.25;
    s.ov_fraction_dissolved.rows[1][1] = 0.75;
    partition_contaminant_sediment_overland(sediment_bound_view_of(s), 1);
    EXPECT_EQ(attached(s, 1, 1), 0.25);
    EXPECT_EQ(s.ov_fraction_dissolved.rows[1][1], 0.75);
}

// The bound mass of a 2 x 2 grid over one interval: erosion of cell 1,
// faces 1 -> 2 (x), 1 -> 3 (y), 2 -> 4 (y), 3 -> 4 (x), deposition in cell
// 3 and the outlet (cell 4). What the cells, the soil and the outlet hold
// after = what the cells held before; the eroded mass is the soil's bound
// concentration x the eroded fine volume; a deposit gives the soil the
// cell's bound concentration x its volume; no cell goes below zero although
// cell 2 passes on more sediment than it held at the start.
TEST(SedimentBoundOverland, ErosionFacesDepositsAndOutletKeepTheMass) {
    auto state = bound_grid(2, 2, 500.0);
    run_state& s = *state;
    set_soil(s, 1000.0, 0.2);
    const double before[] = {0, 40.0, 5.0, 20.0, 10.0};
    for (int cell = 1; cell <= 4; ++cell) {
        total(s, cell) = before[cell];
        s.ov_sed_vol_susp[cell][1] = 0.001 * cell;
        s.ov_sed_vol_susp[cell][2] = 0.0005;
        s.ov_sed_vol_susp[cell][0] = 0.001 * cell + 0.0005;
    }
    partition_contaminant_sediment_overland(sediment_bound_view_of(s), 1);  // the fractions the last interval left
    for (int cell = 1; cell <= 4; ++cell)
        for (int k = 0; k <= 3; ++k) s.ov_vol_sed_susp[cell][k] = s.ov_sed_vol_susp[cell][k];

    s.ov_sed_vol_eroded[1][1] = 0.01;
    s.ov_sed_vol_eroded[1][2] = 0.005;
    s.ov_sed_vol_eroded[1][3] = 0.02;  // sand
    s.ov_sed_vol_qsx[1][1] = 0.001;    // 1 -> 2
    s.ov_sed_vol_qsy[1][1] = 0.004;    // 1 -> 3
    s.ov_sed_vol_qsy[2][1] = 0.03;     // 2 -> 4: fifteen times what cell 2 held at the start
    s.ov_sed_vol_qsx[3][2] = 0.0005;   // 3 -> 4
    s.ov_sed_vol_deposited[3][1] = 0.002;
    s.ov_sed_outlet_step[1] = 0.003;
    update_constituent_mass_ov(sediment_bound_view_of(s), 1);

    const double b = 1000.0 * 0.8 / soil_fine_solids;  // g per m3 of fine soil
    EXPECT_NEAR(soil_change(s, 1), -b * 0.015, 1e-12);
    EXPECT_GT(soil_change(s, 3), 0.0);
    EXPECT_NEAR(soil_change(s, 3), bound_conc(s, 3, 1) * 0.002, 1e-12);
    EXPECT_NEAR(s.ov_sed_outlet_mass.rows[1][4], bound_conc(s, 4, 1) * 0.003, 1e-12);
    double held = 0, before_sum = 0;
    for (int cell = 1; cell <= 4; ++cell) {
        EXPECT_GE(total(s, cell), 0.0) << "cell " << cell;
        held += total(s, cell) + soil_change(s, cell) + s.ov_sed_outlet_mass.rows[1][cell];
        before_sum += before[cell];
    }
    EXPECT_NEAR(held, before_sum, 1e-12 * before_sum);
    // The faces moved the suspended volumes of the work copy.
    EXPECT_NEAR(s.ov_vol_sed_susp[4][1], 0.004 + 0.03 - 0.003, 1e-15);
}

// A face between a cell and a channel-lake cell books the bound mass against
// the lake: out of the lake at the lake's concentration (subtracted), into it
// at the cell's (added), through a left or a right face alike.
TEST(SedimentBoundOverland, FacesTowardsALakeAreBookedAgainstIt) {
    struct lake_case {
        const char* name;
        int lake_cell;
        double face_volume;  // on the face between cells 1 and 2 or 2 and 3 (positive eastwards)
        bool into_lake;
    };
    const lake_case cases[] = {
        {"into a lake on the right", 3, 0.002, true},
        {"out of a lake on the right", 3, -0.002, false},
        {"into a lake on the left", 1, -0.002, true},
        {"out of a lake on the left", 1, 0.002, false},
    };
    const double lake_conc = 800.0;  // g per m3 of sediment
    for (const lake_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = bound_grid(1, 3, 300.0);
        run_state& s = *state;
        set_soil(s, 0.0, 1.0);
        s.chan_explic = 1;
        s.chan_lakes_on = 1;
        s.num_lakes = 1;
        s.lake_mask = ivec1::zeroed(3);
        s.lake_mask[c.lake_cell] = 1;
        alloc_double_matrix_named(1, 1, s.ov_lake_sed_source, "ov_lake_sed_source");
        alloc_double_cube_named(1, 1, 3, s.lake_sed_contam_conc, "lake_sed_contam_conc");
        s.lake_sed_contam_conc[1][1][1] = lake_conc;
        total(s, 2) = 30.0;
        s.ov_vol_sed_susp[2][1] = 0.003;
        s.ov_sed_vol_qsx[c.lake_cell == 3 ? 2 : 1][1] = c.face_volume;
        update_constituent_mass_ov(sediment_bound_view_of(s), 1);

        const double v = std::fabs(c.face_volume);
        if (c.into_lake) {
            // The cell's concentration after partitioning with its 0.003 m3.
            const double S = rho * 0.003 / 10.0, f = 300e-6 * S / (1 + 300e-6 * S);
            const double m = f * 30.0 / 0.003 * v;
            EXPECT_NEAR(s.ov_lake_sed_source[1][1], m, 1e-12);
            EXPECT_NEAR(total(s, 2), 30.0 - m, 1e-12);
        } else {
            EXPECT_NEAR(s.ov_lake_sed_source[1][1], -lake_conc * v, 1e-12);
            EXPECT_NEAR(total(s, 2), 30.0 + lake_conc * v, 1e-12);
        }
        EXPECT_EQ(total(s, c.lake_cell), 0.0);  // a lake cell is not a cell's book
    }
}

// The overland step of one interval: after it the cells hold only their
// bound mass, the dissolved share waits in the release pool for the water,
// and the outlet's bound mass is in the totals (kg). Nothing is lost: cells +
// pool + dissolved + soil + outlet = the cells' bound and dissolved mass
// before (the step takes the dissolved mass the cells hold). The interval's
// sediment volumes are cleared and the suspended volumes taken from the pools.
TEST(SedimentBoundOverland, SourceStepSplitsEveryCellAndBooksTheOutlet) {
    for (const int soil_columns : {1, 0}) {
        SCOPED_TRACE(soil_columns ? "with soil columns" : "without soil columns");
        auto state = bound_grid(1, 3, 400.0);
        run_state& s = *state;
        set_soil(s, 600.0, 0.5);
        s.soil_con_trans = soil_columns;
        const double before[] = {0, 12.0, 8.0, 4.0};
        for (int cell = 1; cell <= 3; ++cell) {
            total(s, cell) = 0.75 * before[cell];  // bound
            s.constituent_mass.rows[1][cell] = 0.25 * before[cell];
            s.ov_sed_vol_susp[cell][1] = 0.002;
            s.ov_sed->vol_sed[cell][1][2] = 0.002;
        }
        s.ov_sed_vol_eroded[1][1] = 0.003;
        s.ov_sed->vol_sed[1][1][2] += 0.003 - 0.002;
        s.ov_sed_vol_qsx[1][1] = 0.002;
        s.ov_sed->vol_sed[2][1][2] += 0.002 - 0.001;
        s.ov_sed_vol_qsx[2][1] = 0.001;
        s.ov_sed->vol_sed[3][1][2] += 0.001 - 0.0015;
        s.ov_sed_outlet_step[1] = 0.0015;
        s.ov_sed->vol_sed[3][1][4] = 0.0015;
        s.current_time = s.constituent_next = 100.0;
        sediment_constituent_source_step(s);

        double after = 0;
        for (int cell = 1; cell <= 3; ++cell) {
            const double bound = total(s, cell), released = s.ov_sed_release_mass.rows[1][cell];
            const double dissolved = s.constituent_mass.rows[1][cell] + released;
            // The split follows the fractions of the suspended volumes now.
            EXPECT_NEAR(bound / (bound + dissolved), 1.0 - s.ov_fraction_dissolved.rows[1][cell], 1e-12);
            EXPECT_DOUBLE_EQ(s.ov_sed_vol_susp[cell][1], s.ov_sed->vol_sed[cell][1][2]);
            after += bound + dissolved + soil_change(s, cell);
            EXPECT_EQ(s.ov_sed_vol_qsx[cell][1], 0.0);
            EXPECT_EQ(s.ov_sed_vol_eroded[cell][1], 0.0);
        }
        EXPECT_GT(s.ov_attached_out[1], 0.0);
        EXPECT_EQ(s.ov_attached_out[1], s.event_ov_attached_out[1]);
        EXPECT_EQ(s.ov_sed_outlet_mass.rows[1][3], 0.0);
        EXPECT_EQ(s.ov_sed_outlet_step[1], 0.0);
        after += 1000.0 * (s.ov_attached_out[1] + s.soil_sed_mass[1]);
        EXPECT_NEAR(after, 24.0, 1e-12);
        if (!soil_columns) {
            EXPECT_EQ(soil_change(s, 1), 0.0);  // booked at once
        } else {
            EXPECT_LT(soil_change(s, 1), 0.0);  // left for the soil step
        }
    }
}

// The overland sediment step records what the bound mass needs, per class:
// for every cell, suspended after - before = eroded + in through the faces -
// out - deposited - through the outlet, from the recorded volumes alone; an
// event start settles the suspension and records it as deposited.
TEST(SedimentBoundOverland, TheSedimentStepRecordsFacesOutletAndDeposits) {
    auto state = bound_grid(2, 3, 100.0);
    run_state& s = *state;
    s.outslope = 0.02;
    s.soil_erosion = 2;
    for (int k = 1; k <= 3; ++k) s.settling_velocity[k] = 1e-3 * k;
    const int n = 6;
    for (int cell = 1; cell <= n; ++cell) s.elevation[cell] = 0.05 * (6 - cell);
    for (int cell : {1, 2, 4, 5}) s.overland_flux_x[cell] = 0.02;
    for (int cell : {1, 2, 3}) s.overland_flux_y[cell] = 0.01;
    s.overland_flux_x[4] = -0.005;  // a face flowing west
    s.qout = 0.05;
    double before[7][4] = {};
    for (int cell = 1; cell <= n; ++cell)
        for (int k = 1; k <= 3; ++k) before[cell][k] = s.ov_sed->vol_sed[cell][k][2] = 0.01 * k + 0.002 * cell;
    sediment_test::water_moved_by_face_flows(s, 10.0);
    overland_sediment_transport(s, 10.0);

    for (int cell = 1; cell <= n; ++cell)
        for (int k = 1; k <= 3; ++k) {
            const int l = s.leftcon[cell], a = s.abovecon[cell];
            double in = -s.ov_sed_vol_qsx[cell][k] - s.ov_sed_vol_qsy[cell][k];
            if (l) in += s.ov_sed_vol_qsx[l][k];
            if (a) in += s.ov_sed_vol_qsy[a][k];
            const double outlet = cell == s.outlet_cell ? s.ov_sed_outlet_step[k] : 0.0;
            const double change = s.ov_sed->vol_sed[cell][k][2] - before[cell][k];
            EXPECT_NEAR(change, s.ov_sed_vol_eroded[cell][k] + in - s.ov_sed_vol_deposited[cell][k] - outlet, 1e-15)
                << "cell " << cell << " class " << k;
        }
    EXPECT_GT(s.ov_sed_outlet_step[0], 0.0);
    EXPECT_DOUBLE_EQ(s.ov_sed_outlet_step[1], s.ov_sed->vol_sed[n][1][4]);
    EXPECT_LT(s.ov_sed_vol_qsx[4][1], 0.0);  // westwards

    std::fill_n(s.ov_sed_vol_deposited.data(), s.ov_sed_vol_deposited.element_count(), 0.0);
    const double suspended = s.ov_sed->vol_sed[2][1][2];
    ASSERT_GT(suspended, 0.0);
    settle_suspended_sediment(s);
    EXPECT_DOUBLE_EQ(s.ov_sed_vol_deposited[2][1], suspended);
}

// The reports the Part asks for when a result is not a number or a book
// goes negative: printed on the console without a line end, the run goes on.
TEST(SedimentBoundOverland, NotANumberIsReported) {
    auto state = bound_grid(1, 2, 100.0);
    run_state& s = *state;
    set_soil(s, 0.0, 1.0);
    total(s, 1) = std::nan("");
    s.ov_sed_vol_susp[1][1] = 0.001;
    s.current_time = s.constituent_next = 1.0;
    testing::internal::CaptureStdout();
    sediment_constituent_source_step(s);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("bad number"), std::string::npos);
    EXPECT_NE(printed.find("Sed source contam 1 cell 1 NAN"), std::string::npos);
    EXPECT_EQ(printed.find("cell 2"), std::string::npos);
    EXPECT_EQ(printed.find('\n'), std::string::npos);
}

namespace {

using wash_test::link_spec;
using wash_test::wash_run;

// The bound tables of one contaminant with partition coefficient Kd on a
// wash-load network, with the dissolved node and lake tables that the
// dissolved routing keeps.
void add_bound_tables(wash_run& w, double Kd) {
    run_state& s = *w.s;
    s.sediment_contam = s.chan_con_trans = 1;
    s.num_constituents = 1;
    s.link_node_slots = w.rows;
    s.water_soil_partition_coef.grow(1);
    s.water_soil_partition_coef[1] = Kd;
    s.GLOBAL_MASS_OUT.grow(1);
    for (const constituent_total_entry& t : constituent_total_table()) (s.*t.member).grow(1);
    alloc_sediment_constituent_arrays(s);
    s.chan_node_mass.add_zeroed_rows(1, w.rows);
    if (s.num_lakes >= 1) {
        s.lake_mass.add_zeroed_rows(1, s.num_lakes);
        alloc_double_matrix_named(1, wash_test::num_fine, s.GLOBAL_SS_vol_lake_settled, "GLOBAL_SS_vol_lake_settled");
    }
}

// What the dissolved routing does after the bound step when it moves
// nothing: the pools join the dissolved mass (the next bound step takes it).
void release_pools_in_place(run_state& s) {
    for (int x = 1; x <= s.link_node_slots; ++x) {
        s.chan_node_mass.rows[1][x] += s.chan_node_sed_source_mass[1][x];
        s.chan_node_sed_source_mass[1][x] = 0.0;
    }
    for (int l = 1; l <= s.num_lakes; ++l) {
        s.lake_mass.rows[1][l] += s.lake_sed_contam_source[1][l];
        s.lake_sed_contam_source[1][l] = 0.0;
    }
}

// The bound and dissolved mass of the nodes and lakes, g.
double network_mass(run_state& s) {
    double m = 0;
    for (int x = 1; x <= s.link_node_slots; ++x) m += s.chan_tot_node_mass[1][x] + s.chan_node_mass.rows[1][x];
    for (int l = 1; l <= s.num_lakes; ++l) m += s.lake_tot_mass[1][l] + s.lake_mass.rows[1][l];
    return m;
}

}  // namespace

// Channel nodes and lakes follow the same isotherm: at a node of V m3 of
// water holding W_k m3 of fine class k, S_k = rho W_k / V; a lake takes its
// suspended concentration. A node without water holds no suspended sediment:
// its bound mass lies on its bed with its wash load, booked as deposited.
TEST(SedimentBoundPartition, NodesAndLakesFollowTheLinearIsotherm) {
    wash_run w({{link_trapezoid, 2, 2, {}}, {link_lake, 1, 0, {1}}}, 2, 2);
    run_state& s = *w.s;
    add_bound_tables(w, 150.0);
    const double V = wash_test::area_m2 * wash_test::spacing_m, kd = 150e-6;
    const int x1 = w.flat(1, 1), x2 = w.flat(2, 1);
    w.wash(1, 1, 1) = 0.004;
    w.wash(1, 1, 2) = 0.001;
    s.chan_tot_node_mass[1][x1] = 90.0;
    s.area[2][1] = 0.0;  // node 2 dry
    s.chan_tot_node_mass[1][x2] = 7.0;
    s.chan_node_mass.rows[1][x2] = 2.0;
    const double deposited = partition_contaminant_sediment_channel(sediment_bound_view_of(s), 1);

    const double rho_fine = 2.65 * 998200;  // the network's grains, g/m3
    const double S1 = rho_fine * 0.004 / V, S2 = rho_fine * 0.001 / V;
    const double f1 = kd * S1 / (1 + kd * (S1 + S2)), f2 = kd * S2 / (1 + kd * (S1 + S2));
    EXPECT_NEAR(s.chan_sed_fract_attached[1][x1][2], f1, 1e-15);  // fine ordinal 1 is class 2
    EXPECT_NEAR(s.chan_sed_fract_attached[1][x1][3], f2, 1e-15);
    EXPECT_NEAR(s.chan_node_fraction_dissolved[1][x1], 1 - f1 - f2, 1e-15);
    EXPECT_NEAR(s.chan_sed_contam_node_conc[1][x1][2], f1 * 90.0 / 0.004, 1e-10);
    EXPECT_NEAR(s.chan_sed_conc[x1][2], S1, 1e-9);
    EXPECT_DOUBLE_EQ(deposited, 5.0);
    EXPECT_DOUBLE_EQ(s.chan_tot_node_mass[1][x2], 2.0);
    EXPECT_EQ(s.chan_node_fraction_dissolved[1][x2], 1.0);

    s.SS_conc_lake[1][1] = 400.0;
    s.SS_vol_lake[1][1] = 0.02;
    s.lake_tot_mass[1][1] = 60.0;
    partition_contaminant_sediment_lake(sediment_bound_view_of(s), 1);
    const double f = kd * 400.0 / (1 + kd * 400.0);
    EXPECT_NEAR(s.lake_sed_fract_attached[1][1][2], f, 1e-15);
    EXPECT_NEAR(s.lake_fraction_dissolved[1][1], 1 - f, 1e-15);
    EXPECT_NEAR(s.lake_sed_contam_conc[1][1][2], f * 60.0 / 0.02, 1e-10);

    // Without a partition coefficient everything stays dissolved.
    s.chan_soil_water_partition[1] = 0.0;
    partition_contaminant_sediment_channel(sediment_bound_view_of(s), 1);
    EXPECT_EQ(s.chan_node_fraction_dissolved[1][x1], 1.0);
    EXPECT_EQ(s.chan_sed_contam_node_conc[1][x1][2], 0.0);
}

// The bound mass moves with the wash load through the network of link 1
// (its fifth node taken by the lake), the lake (link 2), the structure below
// it (link 3) and the outlet link 4, over many unsteady steps with lateral
// bound mass, a node that dries and wets again, and lake settling. From the
// state: what the network held + lateral = what it holds + outlet + settled
// in the lake + left on the bed of the dry node.
TEST(SedimentBoundChannel, BoundMassMovesWithTheWashLoadAndBalances) {
    wash_run w({{link_trapezoid, 5, 2, {}}, {link_lake, 1, 3, {1}}, {link_structure, 2, 4, {2}},
                {link_trapezoid, 3, 0, {3}}},
               2, 3);
    run_state& s = *w.s;
    s.nx[1] = 4;
    s.lake_volume[1] = 500.0;
    s.SS_vol_lake[1][1] = 0.2;
    add_bound_tables(w, 800.0);
    for (int j = 1; j <= 4; ++j) {
        w.wash(j, 1, 1) = 0.01 * j;
        s.chan_tot_node_mass[1][w.flat(j, 1)] = 30.0;
    }
    s.lake_tot_mass[1][1] = 50.0;
    double in = 4 * 30.0 + 50.0, out = 0, settled = 0;
    const double dt = 6.0;
    for (int step = 1; step <= 200; ++step) {
        const double phase = std::sin(step * 0.07);
        w.flow(1, 5.0 + 4.0 * phase);
        w.flow(3, 3.0 + 2.5 * phase);
        w.flow(4, 3.5 + 3.0 * std::cos(step * 0.05));
        s.area[3][1] = step > 80 && step <= 100 ? 0.0 : wash_test::area_m2;
        for (int k = 1; k <= wash_test::num_fine; ++k) {
            const int c = wash_test::fine_class[k];
            s.qlat_sed[2][1][c] = 0.01 * k * (1 + phase);
            s.chan_qlat_sed_mass[1][w.flat(2, 1)][c] = 3.0 * k * (1 + phase);
            in += 3.0 * k * (1 + phase);
        }
        advect_channel_contaminants(s, dt);
        for (int k = 1; k <= wash_test::num_fine; ++k) {
            s.GLOBAL_SS_vol_lake_settled[1][k] += s.SS_vol_lake_settled[1][k];
            s.SS_vol_lake_settled[1][k] = s.SS_vol_chan_to_lake[1][k] = s.SS_vol_lake_to_chan[1][k] = 0.0;
        }
        s.chan_bound_step_dt = dt;
        channel_sediment_constituent_step(s);
        EXPECT_EQ(s.chan_bound_step_dt, 0.0);
        release_pools_in_place(s);
        for (int x = 1; x <= s.link_node_slots; ++x) ASSERT_GE(s.chan_tot_node_mass[1][x], -1e-12) << x;
    }
    out = 1000.0 * s.chan_attached_out[1];
    settled = 1000.0 * s.LAKE_SETTLED_SED_MASS[1];
    const double bed = 1000.0 * s.chan_attached_deposited[1];
    EXPECT_GT(out, 0.0);
    EXPECT_GT(settled, 0.0);
    EXPECT_GT(bed, 0.0);
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_OUT[1], s.chan_attached_out[1]);
    EXPECT_DOUBLE_EQ(s.LAKE_SETTLED_SED_MASS[1], s.event_lake_settled_sed_mass[1]);
    EXPECT_NEAR(network_mass(s) + out + settled + bed, in, 1e-12 * in);
    EXPECT_NEAR(1000.0 * s.CHAN_LAKE_SED_CONTAM_MASS[1], 1000.0 * s.event_chan_lake_sed_contam_mass[1], 1e-9);
    EXPECT_GT(s.CHAN_LAKE_SED_CONTAM_MASS[1], 0.0);
}

// Sediment entering a node from a stream cell takes its bound mass along:
// the suspended part at the cell's bound concentration, the deposited part
// at the soil's, into the node's pending lateral mass and the totals.
TEST(SedimentBoundChannel, SedimentFromAStreamCellCarriesItsBoundMass) {
    auto state = bound_grid(1, 1, 100.0);
    run_state& s = *state;
    set_soil(s, 900.0, 0.4);
    total(s, 1) = 20.0;
    s.ov_sed_contam_conc.planes[1][1][1] = 1500.0;
    s.GLOBAL_MASS_OUT.grow(0);
    alloc_double_cube_named(1, 8, 3, s.chan_qlat_sed_mass, "chan_qlat_sed_mass");
    carry_bound_mass_into_channel(sediment_bound_view_of(s), 1, 5, 1, 0.004, 0.003);
    carry_bound_mass_into_channel(sediment_bound_view_of(s), 1, 5, 3, 0.5, 0.5);  // sand carries nothing

    const double from_water = 1500.0 * 0.004, from_soil = 900.0 * 0.6 / soil_fine_solids * 0.003;
    EXPECT_NEAR(s.chan_qlat_sed_mass[1][5][1], from_water + from_soil, 1e-12);
    EXPECT_NEAR(s.chan_qlat_sed_mass[1][5][0], from_water + from_soil, 1e-12);
    EXPECT_NEAR(total(s, 1), 20.0 - from_water, 1e-12);
    EXPECT_NEAR(soil_change(s, 1), -from_soil, 1e-12);
    EXPECT_NEAR(1000.0 * s.chan_attached_in[1], from_water + from_soil, 1e-12);
    EXPECT_EQ(s.chan_attached_in[1], s.event_chan_attached_in[1]);
}

// The overland sediment step and the bound step together over many steps of
// a strip under rain with steady flow to its outlet: the mass the cells hold
// (bound and dissolved), the soil's pending change and the outlet's bound
// mass close to round-off with what the cells held at the start, although
// sediment is eroded,
// carried, settled and let out in every step and the bound step runs only
// every sixth. Between bound steps the dissolved share stays where it is, as
// the dissolved transport would leave it without water moving.
TEST(SedimentBoundOverland, ManyStepsOfRealSedimentKeepTheBoundMass) {
    auto state = bound_grid(1, 4, 300.0);
    run_state& s = *state;
    set_soil(s, 2000.0, 0.3);
    s.outslope = 0.01;
    s.overland_water_present = 1;
    for (int k = 1; k <= 3; ++k) s.settling_velocity[k] = 2e-4 * k;
    for (int cell = 1; cell <= 4; ++cell) {
        s.elevation[cell] = 0.02 * (4 - cell);
        s.rain_rate[cell] = 40.0;  // mm/h
        total(s, cell) = 0.0;  // nothing bound yet
        s.constituent_mass.rows[1][cell] = 5.0;
    }
    for (int cell = 1; cell <= 3; ++cell) s.overland_flux_x[cell] = 0.01 * cell;
    s.qout = 0.04;
    const double dt = 5.0;
    for (int step = 1; step <= 120; ++step) {
        sediment_test::water_moved_by_face_flows(s, dt);
        overland_sediment_step(s, dt);
        if (step % 6 != 0) continue;
        s.current_time = s.constituent_next = step;
        sediment_constituent_source_step(s);
        for (int cell = 1; cell <= 4; ++cell) {
            double& dissolved = s.constituent_mass.rows[1][cell];
            dissolved += s.ov_sed_release_mass.rows[1][cell];
            s.ov_sed_release_mass.rows[1][cell] = 0.0;
            ASSERT_GE(total(s, cell), 0.0) << "step " << step << " cell " << cell;
        }
    }
    double held = 1000.0 * s.ov_attached_out[1];
    for (int cell = 1; cell <= 4; ++cell)
        held += total(s, cell) + s.constituent_mass.rows[1][cell] + soil_change(s, cell);
    EXPECT_NEAR(held, 20.0, 1e-12 * 20.0);
    EXPECT_GT(s.ov_attached_out[1], 0.0);
    EXPECT_LT(soil_change(s, 1), 0.0);  // cell 1 only loses soil
    EXPECT_GT(s.ov_sed->vol_sed[4][0][4], 0.0);
}

// A face carries the bound concentration of the node the sediment leaves:
// with the flow turned back, that of the node below; a face that asks a node
// for more sediment than it held when it was partitioned takes all its bound
// mass of the class and no more.
TEST(SedimentBoundChannel, FacesTakeTheUpwindConcentrationAndNoMoreThanIsHeld) {
    struct face_case {
        const char* name;
        double rate;          // m3/s of fine ordinal 1 through the face between nodes 1 and 2
        double to_node1;      // g the face brings node 1
    };
    const double dt = 10.0, conc1 = 2000.0, conc2 = 5000.0, held2 = 0.002;  // g/m3 of sediment, m3
    const face_case cases[] = {
        {"downstream", 1e-4, -conc1 * 1e-3},
        {"turned back", -1e-4, conc2 * 1e-3},
        {"turned back beyond what node 2 held", -1e-3, conc2 * held2},
    };
    for (const face_case& c : cases) {
        SCOPED_TRACE(c.name);
        wash_run w({{link_trapezoid, 3, 0, {}}});
        run_state& s = *w.s;
        add_bound_tables(w, 100.0);
        const int x1 = w.flat(1, 1), x2 = w.flat(2, 1);
        s.chan_sed_contam_node_conc[1][x1][2] = conc1;
        s.chan_sed_contam_node_conc[1][x2][2] = conc2;
        s.chan_wash_vol_partitioned[x1][1] = 0.05;
        s.chan_wash_vol_partitioned[x2][1] = held2;
        s.chan_tot_node_mass[1][x1] = s.chan_tot_node_mass[1][x2] = 100.0;
        s.qsmax[x1][1] = c.rate;
        list_wash_load_faces(wash_load_view_of(s), s.bound_faces);
        route_channel_constituent_mass(sediment_bound_view_of(s), 1, dt);
        EXPECT_NEAR(s.chan_tot_node_mass[1][x1], 100.0 + c.to_node1, 1e-12);
        EXPECT_NEAR(s.chan_tot_node_mass[1][x2], 100.0 - c.to_node1, 1e-12);
        EXPECT_NEAR(s.chan_attached_out_mass[x1], -c.to_node1, 1e-12);
    }
}

// The card is never passed over in silence: without soil erosion or without
// overland constituents there is nothing to bind, and the run stops at its
// set-up naming what is missing.
TEST(SedimentBoundRun, TheCardWithoutSedimentOrConstituentsIsRefused) {
    namespace fs = std::filesystem;
    const std::string plane = zavro_test::read_file(fs::path(ZAVRO_FIXTURES) / "sediment" / "plane.prj");
    const std::string without_erosion = plane.substr(0, plane.find("SOIL_EROSION"));
    const std::string projects[] = {plane + "SEDIMENT_CONTAM\n", without_erosion + "OV_CON_TRANS\nSEDIMENT_CONTAM\n"};
    for (const std::string& project : projects) {
        zavro_test::temp_dir dir;
        fs::copy(fs::path(ZAVRO_FIXTURES) / "sediment", dir.path(), fs::copy_options::recursive);
        zavro_test::write_file(dir / "plane.prj", project);
        const zavro_test::command_result r =
            zavro_test::run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' plane.prj");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("the \"sediment_contam\" card binds constituents to the eroded sediment: it needs "
                                "soil erosion (the \"soil_erosion\" card) and overland constituent transport"),
                  std::string::npos)
            << r.output;
    }
}
