// The overland sediment step on small hand-made states: detachment by rain
// splash, transport across faces up to the capacity, the outlet, settling.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"
#include "simulation/overland_sediment_steps.hpp"
#include "input/sediment_setup.hpp"
#include "overland_sediment_support.hpp"

using namespace zavro;

namespace {

using namespace sediment_test;

constexpr double F = dt * dx / 2645.23;

// Formula 2 by hand: 1.7e8 S^1.6667 q^2.035 K F.
double power_law(double S, double q, double K) {
    return 170000000.0 * std::pow(S, 1.6667) * std::pow(q, 2.035) * K * F;
}

std::unique_ptr<run_state> sediment_row(int cols, double settling = 0.0) { return sediment_grid(1, cols, settling); }

double& suspended(run_state& s, int cell, int size_class) { return s.ov_sed->vol_sed[cell][size_class][2]; }

// Channel lake 1 over the cells `lake_cells`, level `level` m, holding
// `held` m3 of class 1 (fine) in suspension at `conc` m3 per m3 of water;
// class 2 is sand. Lakes come with the channels: no overland outlet face.
void add_lake(run_state& s, std::initializer_list<int> lake_cells, double level, double held, double conc) {
    s.chan_explic = 1;
    s.chan_lakes_on = 1;
    s.num_lakes = 1;
    s.num_fine_classes = s.num_sand_classes = 1;
    s.sand[2] = 1;
    s.ov_sed->sed_class[1] = 1;
    s.ov_sed->sed_class[2] = 2;
    s.lake_mask = ivec1::zeroed(s.num_cells);
    for (int c : lake_cells) s.lake_mask[c] = 1;
    s.lake_elev = vec1::zeroed(1);
    s.lake_elev[1] = level;
    alloc_double_matrix_named(1, 2, s.sed_vol_overland_to_lake, "sed_vol_overland_to_lake");
    for (matrix1* m : {&s.SS_conc_vol_lake, &s.SS_vol_lake, &s.SS_vol_lake_to_overland})
        alloc_double_matrix_named(1, 1, *m, "lake suspended sediment");
    s.SS_vol_lake[1][1] = held;
    s.SS_conc_vol_lake[1][1] = conc;
    s.event_step_count = 1;
}

// The share of its suspended load that a cell holding `held` m3 of water
// sends on with `left` m3 leaving it in a step: a well-mixed store drained
// so keeps exp(-left / held).
double water_share(double held, double left) { return 1.0 - std::exp(-left / held); }

// The same for a class that settles as the water leaves: both drain the
// load together through the step, `settling` the settling velocity times
// the step over the depth, and the water takes its part of what goes.
double settling_share(double held, double left, double settling) {
    const double renewal = left / held;
    return renewal / (renewal + settling) * (1.0 - std::exp(-(renewal + settling)));
}

}  // namespace

// Down a row of three cells: the first face carries exactly its capacity,
// split by the classes' suspended shares, into cell 2 and no further in the
// step (sediment crosses one cell a step, as its water does); the outlet
// cell's water carries its share of every class out through the outlet
// face, less what settles while it leaves, and the step's outlet volume is
// the sum over the classes.
TEST(overland_sediment_transport, the_capacity_limits_a_face_and_the_outlet_takes_every_class) {
    auto state = sediment_row(3, 1e-4);
    run_state& s = *state;
    for (int k = 1; k <= 3; ++k) {
        s.elevation[k] = 0.1 * (3 - k);
        s.overland_depth[k] = 0.01;  // 1 m3 of water a cell
    }
    s.overland_flux_x[1] = 0.02;
    s.overland_flux_x[2] = 0.03;
    s.qout = 0.04;
    suspended(s, 1, 1) = 0.05;
    suspended(s, 1, 2) = 0.15;
    suspended(s, 3, 1) = 0.001;
    suspended(s, 3, 2) = 0.003;

    water_moved_by_face_flows(s, dt);
    overland_sediment_transport(s, dt);
    const overland_sediment& ov = *s.ov_sed;
    const double carried = power_law(0.01, 0.002, 1.0);
    const double settling = 1e-4 * dt / 0.01;
    ASSERT_LT(carried, 0.2 * settling_share(1.0, 0.2, settling)) << "the water of cell 1 could carry more than the face";
    EXPECT_NEAR(ov.qsx[1], carried, 1e-15);
    // What cell 2 got settles over the step (it stays 33 s in the cell): the
    // rest is still there.
    const double stays = std::exp(-1e-4 * dt / 0.01);
    EXPECT_NEAR(suspended(s, 2, 1), stays * 0.25 * carried, 1e-15);
    EXPECT_NEAR(suspended(s, 2, 2), stays * 0.75 * carried, 1e-15);
    const double out = settling_share(1.0, 0.4, settling);
    ASSERT_LT(out * 0.004, power_law(0.02, 0.004, 1.0)) << "the outlet face can carry what its water holds";
    EXPECT_NEAR(ov.vol_sed[3][1][4], out * 0.001, 1e-15);
    EXPECT_NEAR(ov.vol_sed[3][2][4], out * 0.003, 1e-15);
    EXPECT_NEAR(ov.vol_sed[3][0][4], out * 0.004, 1e-15);
    EXPECT_NEAR(ov.outlet_sed_vol_step, out * 0.004, 1e-15);
    EXPECT_EQ(ov.vol_sed[0][1][2] + ov.vol_sed[0][2][2], 0.0) << "what left the grid stays out of the cells";
    // What stayed in cell 1 settles over the step: its water stays 50 s.
    const double settles = 1.0 - stays;
    EXPECT_NEAR(ov.vol_sed[1][1][3], settles * (0.05 - 0.25 * carried), 1e-15);
    EXPECT_NEAR(s.ov_sed_vol_deposited[1][0], settles * (0.2 - carried), 1e-15);
    EXPECT_NEAR(suspended(s, 1, 2), stays * (0.15 - 0.75 * carried), 1e-15);
}

// Flow towards cell 1 from cell 2 (a negative face flow): cell 2 is the
// source, with its own depth and capacity multiplier, across cell 1's face.
TEST(overland_sediment_transport, a_negative_face_flow_takes_the_neighbour_as_source) {
    auto state = sediment_row(3);
    run_state& s = *state;
    s.elevation[2] = 0.1;
    s.overland_depth[2] = 0.02;  // cell 1 is dry: its depth would carry nothing
    s.overland_flux_x[1] = -0.02;
    s.ov_sed->sed_K[2] = 2.0;
    suspended(s, 2, 1) = 0.3;

    water_moved_by_face_flows(s, dt);
    overland_sediment_transport(s, dt);
    const double carried = power_law(0.012, 0.002, 2.0);  // |eta_1 - eta_2| / dx = 0.12 / 10
    ASSERT_LT(carried, 0.3 * water_share(2.0, 0.2));
    // Cell 1 holds no water: all it received settles there.
    EXPECT_NEAR(s.ov_sed->vol_sed[1][1][3], carried, 1e-15);
    EXPECT_EQ(suspended(s, 1, 1), 0.0);
    EXPECT_NEAR(suspended(s, 2, 1), 0.3 - carried, 1e-15);
}

// What a cell sends on is bounded by its water: the share of its load that
// the water leaving it carries (when the face could carry more), at most
// 0.2 m3 of sediment a m3 of water; and what its water holds above that
// concentration lies on the ground after the step.
TEST(overland_sediment_transport, the_water_bounds_what_a_cell_sends_on) {
    struct water_case {
        double depth;      // m, of cell 1 (100 m2)
        double suspended;  // m3
        double moved;      // m3 into cell 2
        double left;       // m3 still suspended in cell 1
    } const cases[] = {
        // 1 m3 of water, 0.2 m3 of it leaves: 1 - exp(-0.2) of the load.
        {0.01, 0.01, 0.01 * water_share(1.0, 0.2), 0.01 * (1.0 - water_share(1.0, 0.2))},
        // 1 mm of water under 0.3 m3: the 0.2 m3 of water that leaves takes
        // 0.04 m3, and 0.2 x the 0.1 m3 left in the cell stays suspended.
        {0.001, 0.3, 0.04, 0.02},
    };
    for (const water_case& c : cases) {
        auto state = sediment_row(2);
        run_state& s = *state;
        s.elevation[1] = 1.0;  // steep: the capacity is far above the load
        s.overland_depth[1] = c.depth;
        s.overland_depth[2] = 0.01;
        s.overland_flux_x[1] = 0.02;
        suspended(s, 1, 1) = c.suspended;
        water_moved_by_face_flows(s, dt);
        overland_sediment_transport(s, dt);
        ASSERT_GT(s.ov_sed->qsx[1], c.suspended);
        EXPECT_NEAR(suspended(s, 2, 1) + s.ov_sed->vol_sed[2][1][3], c.moved, 1e-15) << c.depth;
        EXPECT_NEAR(suspended(s, 1, 1), c.left, 1e-15) << c.depth;
        EXPECT_NEAR(s.ov_sed->vol_sed[1][1][3], c.suspended - c.moved - c.left, 1e-15) << c.depth;
    }
}

// The sediment rides the water the routing moved across a face over the
// step's sub-steps, not the face's flow at the step's end: a face that
// carried 0.2 m3 and then fell still passes the load that water carries; a
// face whose flow started in the step's last instant, having moved nothing,
// passes none.
TEST(overland_sediment_transport, the_sediment_rides_the_water_the_routing_moved) {
    struct moved_case {
        double end_flow;  // m3/s across cell 1's east face at the step's end
        double moved;     // m3 the routing moved across it in the step
    } const cases[] = {{0.0, 0.2}, {0.05, 0.0}};
    for (const moved_case& c : cases) {
        auto state = sediment_row(2);
        run_state& s = *state;
        s.elevation[1] = 1.0;
        s.overland_depth[1] = s.overland_depth[2] = 0.01;  // 1 m3 of water a cell
        s.overland_flux_x[1] = c.end_flow;
        s.overland_call_volume_x[1] = c.moved;
        suspended(s, 1, 1) = 0.01;
        overland_sediment_transport(s, dt);
        const double arrived = suspended(s, 2, 1) + s.ov_sed->vol_sed[2][1][3];
        EXPECT_NEAR(arrived, 0.01 * water_share(1.0, c.moved), 1e-15) << c.moved;
    }
}

// Flow detachment falls short of the capacity by the load the water leaving
// the cell carries out in the step, as the transport moves it: each class by
// its share, the one that settles (settling 1e-3 x 10 / 0.01 = 1 against a
// renewal of 0.2) by less than the water's 1 - exp(-0.2). Cell 1 (1 m3 of
// water, 0.2 m3 leaving, S 0.01, q 0.002 m2/s, bare soil, no rain) detaches
// D = tau coef r dt dx^2 / 2645.23, tau = h 9792.342 S, coef 2e-5,
// r = 1 - carried / capacity.
TEST(overland_sediment_transport, flow_detachment_sees_the_load_the_transport_carries) {
    auto state = sediment_row(2);
    run_state& s = *state;
    s.settling_velocity[2] = 1e-3;
    s.elevation[1] = 0.1;
    s.overland_depth[1] = s.overland_depth[2] = 0.01;
    s.overland_flux_x[1] = 0.02;
    s.ov_sed->sed_fract[1][1][1] = s.ov_sed->sed_fract[1][2][1] = 0.5;
    suspended(s, 1, 1) = 0.001;
    suspended(s, 1, 2) = 0.01;
    water_moved_by_face_flows(s, dt);
    overland_sediment_transport(s, dt);
    const double capacity = power_law(0.01, 0.002, 1.0);
    const double carried = 0.001 * water_share(1.0, 0.2) + 0.01 * settling_share(1.0, 0.2, 1.0);
    ASSERT_LT(carried, capacity);
    const double D = 0.01 * 9792.342 * 0.01 * 2e-5 * (1.0 - carried / capacity) * dt * dx * dx / 2645.23;
    EXPECT_NEAR(s.ov_sed_vol_eroded[1][0], D, 1e-12 * D);
    EXPECT_NEAR(s.ov_sed->vol_sed[1][1][1], -0.5 * D, 1e-12 * D);
}

// Rain splash lifts the loose deposit by the share of the cell it covers (a
// full cover is one layer of its grains: dx^2 times their volume-weighted
// diameter) and the parent soil, by the soil's fractions, with the rest; a
// channel cell keeps its bed but gives up its deposit. A cover thinner than
// the detachable volume is stripped and the soil gives what it left.
TEST(overland_sediment_transport, rain_splash_lifts_the_deposit_by_its_cover) {
    // i = 30 mm/h on 1 mm of water (no damping below 1.14 mm): band 10-50.
    const double i = 30.0, h = 0.001, Ks = 60.0;
    const double D = Ks * 3.75e-8 * std::pow(i, 1.5545) * dt * dx * dx / 2645.23;
    struct deposit_case {
        const char* what;
        double diam1, dep1, dep2;  // class 1 diameter (mm), deposits (m3)
        double lifted1, lifted2;   // deposit lifted by class (m3)
        double soil_share;         // of D taken from the parent soil outside a channel
    };
    const double thin_cover = (0.1 * D * 0.01 + 0.2 * D * 0.2) / (0.3 * D) / 1000 * dx * dx;
    const double thin = 0.3 * D / thin_cover;  // share of the cell the thin deposit covers
    const deposit_case cases[] = {
        {"thin deposit", 0.01, 0.1 * D, 0.2 * D, thin * D / 3, thin * D * 2 / 3, 1 - thin},
        {"thick deposit", 0.01, 1.0, 3.0, 0.25 * D, 0.75 * D, 0.0},
        // Grains of 0.1 um: half a step's detachment covers the cell.
        {"covering deposit under D", 1e-4, 0.5 * D, 0.0, 0.5 * D, 0.0, 0.5},
    };
    for (const deposit_case& c : cases) {
        for (int channel : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (channel ? " in a channel" : ""));
            auto state = sediment_row(1);
            run_state& s = *state;
            overland_sediment& ov = *s.ov_sed;
            s.channel_cells[1] = channel;
            ov.part_diam[1] = c.diam1;
            ov.sed_fract[1][1][1] = 0.4;
            ov.sed_fract[1][2][1] = 0.6;
            ov.vol_sed[1][1][3] = c.dep1;
            ov.vol_sed[1][2][3] = c.dep2;
            sediment_detachment(1, i, h, ov.sed_fract, ov.vol_sed, dt, dx, Ks, 3.75e-8, 1.5545, 2,
                                s.channel_cells, s.ov_sed_vol_eroded, ov.part_diam);
            const double soil = channel ? 0.0 : c.soil_share * D;
            EXPECT_NEAR(suspended(s, 1, 1), c.lifted1 + 0.4 * soil, 1e-15);
            EXPECT_NEAR(suspended(s, 1, 2), c.lifted2 + 0.6 * soil, 1e-15);
            EXPECT_NEAR(ov.vol_sed[1][1][3], c.dep1 - c.lifted1, 1e-15);
            EXPECT_NEAR(ov.vol_sed[1][2][3], c.dep2 - c.lifted2, 1e-15);
            EXPECT_NEAR(ov.vol_sed[1][1][1] + ov.vol_sed[1][2][1], -soil, 1e-15);
            EXPECT_NEAR(s.ov_sed_vol_eroded[1][0], c.lifted1 + c.lifted2 + soil, 1e-15);
        }
    }
}

// A dry surface keeps nothing in suspension, and a step without rain or
// flow on a soil without a deposit changes nothing at all.
TEST(overland_sediment_transport, still_water_settles_everything) {
    auto state = sediment_row(2, 1e-9);
    run_state& s = *state;
    s.overland_depth[1] = 0.05;  // standing water, no face flow
    suspended(s, 1, 1) = 0.3;
    suspended(s, 2, 2) = 0.7;
    s.ov_sed->sed_fract[1][1][1] = s.ov_sed->sed_fract[2][1][1] = 1.0;
    water_moved_by_face_flows(s, dt);
    overland_sediment_transport(s, dt);
    const overland_sediment& ov = *s.ov_sed;
    EXPECT_EQ(ov.vol_sed[1][1][3], 0.3);
    EXPECT_EQ(ov.vol_sed[2][2][3], 0.7);
    EXPECT_EQ(suspended(s, 1, 1) + suspended(s, 2, 2), 0.0);
    EXPECT_EQ(ov.vol_sed[1][1][1] + ov.vol_sed[2][1][1], 0.0) << "no rain, no flow: no soil lost";
    EXPECT_EQ(ov.outlet_sed_vol_step, 0.0);
}

// The outlet's discharge leaves the outlet cell across its outlet face like
// a face flow: the cell flows, so what the outlet cannot carry stays partly
// in suspension instead of all settling in the step.
TEST(overland_sediment_transport, the_outlet_discharge_is_the_outlet_cells_outflow) {
    auto state = sediment_row(1, 1e-5);
    run_state& s = *state;
    s.overland_depth[1] = 0.01;
    s.qout = 0.01;
    suspended(s, 1, 1) = 0.1;
    water_moved_by_face_flows(s, dt);
    overland_sediment_transport(s, dt);
    const overland_sediment& ov = *s.ov_sed;
    EXPECT_EQ(ov.cell_outflow[1], 0.01);
    const double carried = power_law(0.02, 0.001, 1.0);  // the outlet slope, q = qout / dx
    ASSERT_LT(carried, 0.1 * water_share(1.0, 0.1));
    EXPECT_NEAR(ov.outlet_sed_vol_step, carried, 1e-15);
    const double settles = 1.0 - std::exp(-1e-5 * dt / 0.01);  // the water stays the whole step
    EXPECT_NEAR(ov.vol_sed[1][1][3], settles * (0.1 - carried), 1e-15);
    EXPECT_GT(suspended(s, 1, 1), 0.05);
}

// The step's outlet volume is cleared on every overland step, also when no
// face carries water and the transport does not run. The ground follows the
// pools: after every step the net bed change (`ov_qsvol`) is the parent soil
// lost plus the deposit the cells hold, and with "adjust_elev" the elevation
// has moved by exactly that over the cell area, once, whether the step's
// eroded and deposited volumes are cleared at once or (with sediment-bound
// constituents) wait over several steps for the step that takes them up.
TEST(overland_sediment_transport, every_step_clears_the_outlet_volume_and_the_ground_follows_the_pools_once) {
    for (const bool bound_constituents : {false, true}) {
        SCOPED_TRACE(bound_constituents ? "volumes kept for the bound constituents" : "volumes cleared");
        auto state = sediment_row(2, 1e-5);
        run_state& s = *state;
        s.overland_water_present = 1;
        s.adjust_elev_given = 1;
        if (bound_constituents) alloc_double_matrix_named(2, 2, s.ov_sed_vol_qsx, "ov_sed_vol_qsx");
        s.ov_sed->outlet_sed_vol_step = 0.5;
        water_moved_by_face_flows(s, dt);
        overland_sediment_step(s, dt);
        EXPECT_EQ(s.ov_sed->outlet_sed_vol_step, 0.0);

        const double ground[] = {0.0, 0.1, 0.0};  // m, by cell
        s.elevation[1] = ground[1];
        s.overland_depth[1] = s.overland_depth[2] = 0.01;
        s.overland_flux_x[1] = 0.01;
        s.rain_rate[1] = s.rain_rate[2] = 20.0;
        s.ov_sed->sed_fract[1][1][1] = s.ov_sed->sed_fract[2][2][1] = 1.0;
        for (int step = 1; step <= 3; ++step) {
            water_moved_by_face_flows(s, dt);
            overland_sediment_step(s, dt);
            const overland_sediment& ov = *s.ov_sed;
            for (int k = 1; k <= 2; ++k) {
                double net = 0;
                for (int c = 1; c <= 2; ++c) {
                    EXPECT_EQ(ov.ov_qsvol[k][c], ov.vol_sed[k][c][3] + ov.vol_sed[k][c][1]) << k << c;
                    net += ov.ov_qsvol[k][c];
                }
                EXPECT_NEAR(ov.ov_qsvol[k][0], net, 1e-18);
                EXPECT_NEAR(s.elevation[k], ground[k] + net / (dx * dx), 1e-15) << "step " << step << " cell " << k;
            }
            EXPECT_LT(ov.ov_qsvol[1][0], 0.0) << "rain and flow took soil from the upper cell";
            if (bound_constituents) {
                // Every step's lift adds to what waits: the parent soil lost so far at least.
                EXPECT_GE(s.ov_sed_vol_eroded[1][0], -(ov.vol_sed[1][1][1] + ov.vol_sed[1][2][1]) - 1e-18);
            } else {
                EXPECT_EQ(s.ov_sed_vol_eroded[1][0], 0.0);
                EXPECT_EQ(s.ov_sed_vol_deposited[2][0], 0.0);
            }
        }
    }
}

// Detachment, the planning of what leaves each cell and settling run over
// the cells in parallel: a grid of 80 x 80 cells (above the size that
// parallel loops start at) under uneven rain and flow gives the same bits on
// one thread and on four, with a capacity that reads the pools (formula 3)
// and with one that reads the flow alone (formula 2).
TEST(overland_sediment_transport, any_thread_count_gives_the_same_bits) {
    const auto one_step = [](int threads, int formula) {
        auto state = sediment_grid(80, 80, 1e-4);
        run_state& s = *state;
        overland_sediment& ov = *s.ov_sed;
        s.soil_erosion = formula;
        for (int k = 1; k <= s.num_cells; ++k) {
            s.elevation[k] = 10.0 - 0.01 * k;
            s.overland_depth[k] = 0.002 + 0.001 * (k % 7);
            s.overland_flux_x[k] = s.rightcon[k] ? 0.001 * (k % 5) - 0.001 : 0.0;
            s.overland_flux_y[k] = s.belowcon[k] ? 0.002 * (k % 3) : 0.0;
            s.rain_rate[k] = k % 11 == 0 ? 0.0 : 5.0 + k % 60;
            ov.sed_fract[k][1][1] = 0.4;
            ov.sed_fract[k][2][1] = 0.6;
            ov.detach_exp[k] = k % 2 ? 1.0 : 1.5;
        }
        s.qout = 0.05;
        omp_set_num_threads(threads);
        water_moved_by_face_flows(s, dt);
        for (int step = 0; step < 3; ++step) overland_sediment_transport(s, dt);
        std::vector<double> pools(ov.vol_sed.data(), ov.vol_sed.data() + ov.vol_sed.element_count());
        return pools;
    };
    const int saved = omp_get_max_threads();
    for (int formula : {2, 3}) {
        const std::vector<double> serial = one_step(1, formula);
        const std::vector<double> parallel = one_step(4, formula);
        ASSERT_EQ(serial.size(), parallel.size());
        double moved = 0;
        for (double v : serial) moved += std::fabs(v);
        ASSERT_GT(moved, 0.0);
        for (std::size_t i = 0; i < serial.size(); ++i) ASSERT_EQ(serial[i], parallel[i]) << formula << " " << i;
    }
    omp_set_num_threads(saved);
}

// A row of four cells, cell 3 in a lake at 0.5 m: what cell 2's water
// carries into the lake cell splits by class (sand settles on the lake cell, the fine
// class joins the lake) and the lake counts both; water leaving the lake
// for cell 4 takes the lake's concentration x |Q| x dt of the fine class, at
// most what the lake holds (with what the cells brought it since the
// channel step last took that in), and nothing in the run's first step.
TEST(overland_sediment_transport, a_lake_takes_what_the_cells_bring_and_gives_its_fines_back) {
    struct lake_case {
        int event_step_count;
        double held;     // m3 suspended in the lake
        double to_cell;  // m3 of fines that cell 4 should get
    } const cases[] = {{1, 1.0, 2e-3 * 0.05 * dt}, {1, 2e-4, 2e-4 + water_share(1.0, 0.2) * 1e-6}, {0, 1.0, 0.0}};
    const double in = water_share(1.0, 0.2);  // of cell 2's load
    for (const lake_case& c : cases) {
        auto state = sediment_row(4);
        run_state& s = *state;
        add_lake(s, {3}, 0.5, c.held, 2e-3);
        s.event_step_count = c.event_step_count;
        for (int k = 1; k <= 4; ++k) s.overland_depth[k] = 0.01;
        s.elevation[2] = 0.6;  // 10 cm above the lake's level: slope 0.011 to it
        s.overland_flux_x[2] = 0.02;
        s.overland_flux_x[3] = 0.05;  // out of the lake into cell 4
        suspended(s, 2, 1) = 1e-6;
        suspended(s, 2, 2) = 3e-6;

        water_moved_by_face_flows(s, dt);
        overland_sediment_transport(s, dt);
        const overland_sediment& ov = *s.ov_sed;
        ASSERT_GT(power_law((0.61 - 0.5) / dx, 0.002, 1.0), 4e-6) << "the face can carry all of cell 2's load";
        EXPECT_NEAR(suspended(s, 2, 1), (1.0 - in) * 1e-6, 1e-21);
        EXPECT_NEAR(suspended(s, 2, 2), (1.0 - in) * 3e-6, 1e-21);
        EXPECT_NEAR(ov.vol_sed[3][2][3], in * 3e-6, 1e-21) << "sand settles on the lake cell";
        EXPECT_EQ(ov.vol_sed[3][1][3] + suspended(s, 3, 1) + suspended(s, 3, 2), 0.0);
        EXPECT_NEAR(s.SS_vol_lake_to_overland[1][1], c.to_cell, 1e-21);
        EXPECT_NEAR(s.sed_vol_overland_to_lake[1][1], in * 1e-6 - c.to_cell, 1e-21);
        EXPECT_NEAR(s.sed_vol_overland_to_lake[1][2], in * 3e-6, 1e-21) << "the lake's inflow counts the sand too";
        // Cell 4 sends nothing on: all it got settles there.
        EXPECT_NEAR(ov.vol_sed[4][1][3], c.to_cell, 1e-21);
        EXPECT_EQ(ov.vol_sed[4][2][3], 0.0);
        // The balance counts sand where it lies, the fines the lake kept as to the lakes.
        for (int k : {1, 2}) EXPECT_EQ(overland_sediment_balance(s, k).error, -1) << "nothing was eroded";
        const overland_sediment_balance_terms all = overland_sediment_balance(s, 0);
        EXPECT_NEAR(all.deposited + all.suspended + all.to_lakes, 4e-6, 1e-18);
    }
}

// Rain and flow erode a 4 x 4 plane whose lower right corner (cells 11, 12,
// 15, 16) is a lake; the lake also gives water back to cell 10. Per class,
// what the soil lost is what lies deposited and suspended on the cells plus
// what the lake kept, to round-off, every step.
TEST(overland_sediment_transport, the_balance_per_class_closes_with_a_lake) {
    auto state = sediment_grid(4, 4, 1e-4);
    run_state& s = *state;
    add_lake(s, {11, 12, 15, 16}, 0.3, 5e-4, 1e-4);
    overland_sediment& ov = *s.ov_sed;
    for (int k = 1; k <= s.num_cells; ++k) {
        const int row = (k - 1) / 4, col = (k - 1) % 4;
        s.elevation[k] = 0.4 - 0.02 * (row + col);
        s.overland_depth[k] = 0.004 + 0.001 * (k % 3);
        s.overland_flux_x[k] = s.rightcon[k] ? 0.004 + 0.001 * row : 0.0;
        s.overland_flux_y[k] = s.belowcon[k] ? 0.003 : 0.0;
        s.rain_rate[k] = 40.0;
        ov.sed_fract[k][1][1] = 0.7;
        ov.sed_fract[k][2][1] = 0.3;
    }
    s.overland_flux_x[10] = -0.002;  // from lake cell 11 into cell 10
    for (int step = 1; step <= 5; ++step) {
        water_moved_by_face_flows(s, dt);
        overland_sediment_transport(s, dt);
        for (int k = 0; k <= 2; ++k) {
            const overland_sediment_balance_terms b = overland_sediment_balance(s, k);
            ASSERT_GT(b.eroded, 0.0);
            EXPECT_LT(std::fabs(b.error), 1e-12) << "step " << step << " class " << k;
        }
    }
    EXPECT_GT(s.SS_vol_lake_to_overland[1][1], 0.0);
    EXPECT_GT(overland_sediment_balance(s, 1).to_lakes, 0.0);
    EXPECT_EQ(overland_sediment_balance(s, 2).to_lakes, 0.0) << "sand lies on the lake cells";
    EXPECT_GT(ov.vol_sed[11][2][3] + ov.vol_sed[15][2][3] + ov.vol_sed[12][2][3], 0.0);
    for (int k : {11, 12, 15, 16}) EXPECT_EQ(s.ov_sed_vol_eroded[k][0], 0.0) << "no detachment under a lake";
}

