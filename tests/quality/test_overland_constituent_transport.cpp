// The overland constituent kernels on small hand-made grids: the transport of
// one constituent over a strip of cells, the exchange that releases the
// source and sink pools, and the cell-mass kernel of a cell that dries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/overland_constituent_state.hpp"
#include "quality/overland_constituent_sources.hpp"
#include "quality/overland_constituent_transport.hpp"
#include "simulation/overland_constituent_steps.hpp"
#include "simulation/rain_to_surface.hpp"

using namespace zavro;

namespace {

// A strip of n cells of `dx` m along x (cell 1 west), one contaminant, every
// cell `depth` m deep, with `flow` m3/s across every face between two cells
// (positive eastward).
std::unique_ptr<run_state> strip(int n, double dx, double depth, double flow) {
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    s.num_cells = n;
    s.gridsize = dx;
    s.ov_con_trans = 1;
    alloc_constituent_arrays(s, 1, n, 0);
    s.constituent_type[1] = constituent_contaminant;
    for (ivec1* v : {&s.leftcon, &s.rightcon, &s.abovecon, &s.belowcon}) *v = ivec1::zeroed(n);
    for (vec1* v : {&s.overland_depth, &s.overland_depth_prev, &s.overland_flux_x, &s.overland_flux_y,
                    &s.overland_face_volume_x, &s.overland_face_volume_y})
        *v = vec1::zeroed(n);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) s.leftcon[i] = i - 1;
        if (i < n) s.rightcon[i] = i + 1;
        s.overland_depth[i] = s.overland_depth_prev[i] = depth;
        s.overland_flux_x[i] = i < n ? flow : 0.0;  // across the east face
    }
    return state;
}

// Runs the transport of constituent 1 for `steps` steps of a seconds with no
// sources: each step the faces move what the face flows (m3/s) carry in a.
void transport(run_state& s, double a, int steps, const double* rate = nullptr) {
    const int n = s.num_cells;
    std::vector<double> disp(n + 1), none(n + 1, 0.0), leaving(n + 1), held(n + 1);
    double largest_disp = 0;
    for (int i = 1; i <= n; ++i) {
        disp[i] = s.ov_disp_coefs.row(1)[i];
        largest_disp = std::max(largest_disp, disp[i]);
    }
    const overland_transport_cells cells{s.constituent_mass.row(1),
                                         s.constituent_conc.row(1),
                                         disp.data(),
                                         rate != nullptr ? rate : none.data(),
                                         largest_disp,
                                         leaving.data(),
                                         held.data()};
    overland_transport_order order;
    order.cells = ivec1::zeroed(n);
    order.waiting = ivec1::zeroed(n);
    for (int k = 0; k < steps; ++k) {
        for (int i = 1; i <= n; ++i) {
            s.overland_face_volume_x[i] = s.overland_flux_x[i] * a;
            s.overland_face_volume_y[i] = s.overland_flux_y[i] * a;
        }
        order_overland_transport(overland_constituent_view_of(s), order);
        overland_constituent_transport(overland_constituent_view_of(s), 1, a, order, cells);
    }
}

void put_mass(run_state& s, int cell, double grams) {
    const double area = s.gridsize * s.gridsize;
    s.constituent_mass.row(1)[cell] = grams;
    s.constituent_conc.row(1)[cell] = s.overland_depth[cell] > 0 ? grams / (s.overland_depth[cell] * area) : 0;
}

double total_mass(const run_state& s) {
    const double* m = s.constituent_mass.row(1);
    return std::accumulate(m + 1, m + 1 + s.num_cells, 0.0);
}

}  // namespace

// A pulse carried by uniform flow: its centroid moves at the water velocity
// u = q / (h dx) (q m3/s through a face dx wide, depth h), the first moment of
// the upwind fluxes being exact, and no mass is made or lost. q = 0.3 m3/s,
// h = 0.1 m, dx = 10 m: u = 0.3 m/s; 20 steps of 10 s move it 60 m.
TEST(overland_constituent_transport, a_pulse_moves_at_the_flow_velocity_and_keeps_its_mass) {
    auto state = strip(40, 10.0, 0.1, 0.3);
    run_state& s = *state;
    put_mass(s, 5, 1000.0);
    auto centroid = [&] {
        double moment = 0;
        for (int i = 1; i <= s.num_cells; ++i) moment += s.constituent_mass.row(1)[i] * (i - 0.5) * s.gridsize;
        return moment / total_mass(s);
    };
    const double x0 = centroid();
    transport(s, 10.0, 20);
    EXPECT_NEAR(total_mass(s), 1000.0, 1e-9);
    EXPECT_NEAR(centroid() - x0, 0.3 * 200.0, 1e-9);
    EXPECT_EQ(s.event_ov_neg_mass.count >= 1 ? s.event_ov_neg_mass[1] : 0.0, 0.0);
    // Upwind: nothing moves against the flow.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(s.constituent_mass.row(1)[i], 0.0) << "cell " << i;
}

// Dispersion acts between wet cells only: still water, a coefficient of
// 1 m2/s everywhere, 100 g in cell 2 of three; with cell 3 dry, cell 1 alone
// takes mass, and the total is kept.
TEST(overland_constituent_transport, dispersion_acts_only_between_wet_cells) {
    auto state = strip(3, 10.0, 0.1, 0.0);
    run_state& s = *state;
    for (int i = 1; i <= 3; ++i) s.ov_disp_coefs.row(1)[i] = 1.0;
    s.overland_depth[3] = 0;
    put_mass(s, 2, 100.0);
    transport(s, 10.0, 1);
    EXPECT_GT(s.constituent_mass.row(1)[1], 0.0);
    EXPECT_EQ(s.constituent_mass.row(1)[3], 0.0);
    EXPECT_NEAR(total_mass(s), 100.0, 1e-12);
    // Both wet: the two neighbours take the same share.
    auto wet = strip(3, 10.0, 0.1, 0.0);
    for (int i = 1; i <= 3; ++i) wet->ov_disp_coefs.row(1)[i] = 1.0;
    put_mass(*wet, 2, 100.0);
    transport(*wet, 10.0, 2);
    EXPECT_NEAR(wet->constituent_mass.row(1)[1], wet->constituent_mass.row(1)[3], 1e-12);
    EXPECT_NEAR(total_mass(*wet), 100.0, 1e-12);
}

// A net source rate R over a step of a seconds adds R a.
TEST(overland_constituent_transport, a_source_rate_adds_rate_times_step) {
    auto state = strip(1, 10.0, 0.1, 0.0);
    run_state& s = *state;
    const std::vector<double> rate{0.0, 0.25};
    transport(s, 60.0, 1, rate.data());
    EXPECT_DOUBLE_EQ(s.constituent_mass.row(1)[1], 15.0);
    EXPECT_DOUBLE_EQ(s.constituent_conc.row(1)[1], 15.0 / 10.0);
}

// Water moved over a 6 x 6 grid of 10 m cells in one step by face volumes
// drawn at random (up to eight times what a cell holds, in either direction,
// so that the flow goes round in circles and cells fill from dry or drain to
// dry), each cell's end water made consistent with them, and dispersion on:
// a uniform concentration stays uniform to round-off; uneven ones stay within
// their starting range (no negative mass, no overshoot); no mass is made or
// lost. The transport needs no sub-steps for any of it.
TEST(overland_constituent_transport, any_face_volumes_keep_a_uniform_concentration_and_the_range) {
    constexpr int rows = 6, cols = 6, n = rows * cols;
    constexpr double dx = 10.0, area = dx * dx, a = 30.0;
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const bool uniform : {true, false}) {
        SCOPED_TRACE(uniform ? "uniform" : "uneven");
        auto state = strip(n, dx, 0.0, 0.0);
        run_state& s = *state;
        auto cell = [&](int r, int c) { return (r - 1) * cols + c; };
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                const int k = cell(r, c);
                s.leftcon[k] = c > 1 ? cell(r, c - 1) : 0;
                s.rightcon[k] = c < cols ? cell(r, c + 1) : 0;
                s.abovecon[k] = r > 1 ? cell(r - 1, c) : 0;
                s.belowcon[k] = r < rows ? cell(r + 1, c) : 0;
                s.ov_disp_coefs.row(1)[k] = 0.5 * unit(random);
            }
        std::vector<double> net(n + 1, 0.0), start_water(n + 1), vx(n + 1, 0.0), vy(n + 1, 0.0);
        for (int k = 1; k <= n; ++k) {
            if (s.rightcon[k] != 0) vx[k] = 8.0 * (unit(random) - 0.5) * area * 0.1;
            if (s.belowcon[k] != 0) vy[k] = 8.0 * (unit(random) - 0.5) * area * 0.1;
            net[k] -= vx[k] + vy[k];
            if (s.rightcon[k] != 0) net[s.rightcon[k]] += vx[k];
            if (s.belowcon[k] != 0) net[s.belowcon[k]] += vy[k];
        }
        double before = 0, low = 1e300, high = 0;
        for (int k = 1; k <= n; ++k) {
            // A fifth of the cells hold only what the step gives or takes: they
            // start dry (gaining) or end dry (losing).
            const double spare = unit(random) < 0.2 ? 0.0 : 10.0 * unit(random);
            start_water[k] = std::max(0.0, -net[k]) + spare;
            s.overland_depth[k] = (start_water[k] + net[k]) / area;
            const double c0 = uniform ? 3.0 : 5.0 * unit(random);
            s.constituent_mass.row(1)[k] = c0 * start_water[k];
            before += c0 * start_water[k];
            if (start_water[k] > 0) {
                low = std::min(low, c0);
                high = std::max(high, c0);
            }
        }
        // The transport takes the faces' volumes: flows that move them in a.
        for (int k = 1; k <= n; ++k) {
            s.overland_flux_x[k] = vx[k] / a;
            s.overland_flux_y[k] = vy[k] / a;
        }
        transport(s, a, 1);
        double after = 0;
        int wet = 0;
        for (int k = 1; k <= n; ++k) {
            const double m = s.constituent_mass.row(1)[k], c = s.constituent_conc.row(1)[k];
            after += m;
            EXPECT_GE(m, 0.0) << "cell " << k;
            if (s.overland_depth[k] < 1e-12) continue;
            ++wet;
            if (uniform) {
                EXPECT_NEAR(c, 3.0, 1e-12 * 3.0) << "cell " << k;
            } else {
                EXPECT_GE(c, low * (1 - 1e-12)) << "cell " << k;
                EXPECT_LE(c, high * (1 + 1e-12)) << "cell " << k;
            }
        }
        EXPECT_GT(wet, n / 2);
        EXPECT_NEAR(after, before, 1e-12 * before);
        // Cells that gave all they held end at 0 to round-off, the round-off booked as made.
        EXPECT_LT(s.event_ov_neg_mass[1] * 1000.0, 1e-14 * before);
    }
}

// The exchange of one cell: a pool filled over T seconds applies a / T of it
// in a step of a seconds when T is more than half a second longer, all of it
// otherwise; a sink larger than the mass takes the cell to exactly 0, empties
// its pool and books only what it took.
TEST(overland_constituent_exchange, pools_are_scaled_by_their_interval_and_clamped_at_the_cell_mass) {
    struct pool_case {
        double T, mass, pool, applied, left;
    };
    const pool_case cases[] = {
        {120.0, 50.0, 10.0, 5.0, 5.0},  // half of a 120 s pool in a 60 s step
        {60.3, 50.0, 10.0, 10.0, 0.0},  // within half a second: whole
        {60.0, 5.0, 8.0, 5.0, 0.0},     // larger than the mass: clamped, pool dropped
        {120.0, 3.0, 8.0, 3.0, 0.0},    // the scaled share (4) still too large: clamped, rest dropped
    };
    for (const pool_case& c : cases) {
        auto state = strip(1, 10.0, 0.1, 0.0);
        run_state& s = *state;
        s.constituent_mass.row(1)[1] = c.mass;
        s.ov_infil_mass.row(1)[1] = c.pool;
        s.ov_con_mass_dt = c.T;
        const double rate = overland_constituent_exchange(overland_constituent_view_of(s), 1, 1, 60.0);
        EXPECT_DOUBLE_EQ(rate, -c.applied / 60.0) << "T " << c.T << " mass " << c.mass;
        EXPECT_DOUBLE_EQ(s.ov_infil_dmt[1], c.applied);
        EXPECT_DOUBLE_EQ(s.ov_infil_mass.row(1)[1], c.left);
        EXPECT_DOUBLE_EQ(scaled_term(60.0, c.T, c.pool), c.T > 60.5 ? c.pool * 60.0 / c.T : c.pool);
    }
}

// Precipitation already lies in the cell: it is booked, never applied again.
TEST(overland_constituent_exchange, rain_is_booked_only) {
    auto state = strip(2, 10.0, 0.1, 0.0);
    run_state& s = *state;
    s.constituent_mass.row(1)[1] = 20.0;
    s.ov_precip_mass.row(1)[1] = 4.0;
    s.ov_precip_con_dt = 60.0;
    EXPECT_DOUBLE_EQ(overland_constituent_exchange(overland_constituent_view_of(s), 1, 1, 60.0), 0.0);
    EXPECT_DOUBLE_EQ(s.ov_precip_dmt[1], 4.0);
    EXPECT_DOUBLE_EQ(s.ov_precip_mass.row(1)[1], 0.0);
}

// A dry cell under rain takes the rain's concentration; a cell that dried
// holding mass while water infiltrated gives all of it at once, booked as
// infiltrated; a wet cell fills the infiltration pool at its concentration.
TEST(overland_constituent_sources, rain_on_a_dry_cell_and_a_cell_that_dried) {
    auto state = strip(2, 10.0, 0.0, 0.0);
    run_state& s = *state;
    s.rain_rate = vec1::zeroed(2);
    s.rain_rate[1] = s.rain_rate[2] = 36.0;  // mm/h: 1e-5 m/s
    s.precip_conc[1] = 3.0;
    // 1 mm of rain on 100 m2: 0.1 m3, 0.3 g
    constituent_precip_mass_ov(overland_constituent_view_of(s), 1, 100.0, cell_air_temperatures(s));
    EXPECT_NEAR(s.constituent_mass.row(1)[1], 0.3, 1e-15);
    EXPECT_NEAR(s.constituent_conc.row(1)[1], 3.0, 1e-12);
    EXPECT_NEAR(s.ov_precip_mass.row(1)[1], 0.3, 1e-15);

    s.ov_infil_volume = vec1::zeroed(2);
    s.ov_infil_volume[1] = 0.1;        // cell 1 dried: its water infiltrated
    s.overland_depth[2] = 0.001;       // cell 2 still wet
    s.ov_infil_volume[2] = 0.05;
    update_constituent_cell_masses(overland_constituent_view_of(s), 1);
    EXPECT_EQ(s.constituent_mass.row(1)[1], 0.0);
    EXPECT_NEAR(s.ov_infil_dmt[1], 0.3, 1e-15);
    EXPECT_NEAR(s.ov_infil_mass.row(1)[2], 0.05 * 3.0, 1e-15);
    EXPECT_EQ(s.ov_infil_volume[1], 0.0);  // cleared after the last constituent
}

// The release from the land surface stops at the concentration ceiling and
// never exceeds the load; decay never takes more than the water at the
// smaller depth holds.
TEST(overland_constituent_sources, release_stops_at_the_ceiling_and_decay_at_the_mass) {
    auto state = strip(1, 10.0, 0.1, 0.0);  // 10 m3 of water
    run_state& s = *state;
    s.constituent_conc.row(1)[1] = 1.0;
    s.constituent_mass.row(1)[1] = 10.0;
    s.constituent_max_conc.row(1)[1] = 2.0;
    s.ov_uptake_rates.row(1)[1] = 1.0;  // fast: the ceiling binds
    s.ov_mass_loads.row(1)[1] = 100.0;
    constituent_infiltration_ov(overland_constituent_view_of(s), 1, 60.0);
    EXPECT_NEAR(s.ov_soil_exchange_mass.row(1)[1], 10.0, 1e-9);  // (2 - 1) g/m3 x 10 m3
    EXPECT_NEAR(s.ov_mass_loads.row(1)[1], 90.0, 1e-9);
    s.ov_mass_loads.row(1)[1] = 4.0;
    s.ov_soil_exchange_mass.row(1)[1] = 0;
    constituent_infiltration_ov(overland_constituent_view_of(s), 1, 60.0);
    EXPECT_NEAR(s.ov_soil_exchange_mass.row(1)[1], 4.0, 1e-12);  // the whole load, no more

    s.ov_decay_coefs.row(1)[1] = 1.0;
    s.overland_depth_prev[1] = 0.05;
    constituent_uptake_ov(overland_constituent_view_of(s), 1, 600.0);
    EXPECT_DOUBLE_EQ(s.ov_decay_mass.row(1)[1], 0.05 * 100.0 * 1.0);  // min(h, h0) x area x C
}

// With soil transport the surface water exchanges with the water of the
// soil mixing layer. A layer without water (no depth or no moisture) holds
// nothing in solution: no exchange, never a division by its zero depth. With
// water: 10 g dissolved in 0.1 m x 0.3 of 100 m2 (3 m3) is 10/3 g/m3, above
// the surface water's 0: the release is (10/3) x k x area x dt, capped so the
// surface water does not pass the soil water's concentration (10/3 g/m3 in
// the 10 m3 of the cell: 33.3 g, more than the 10 g the layer holds: 10 g).
TEST(overland_constituent_sources, soil_exchange_without_soil_water_exchanges_nothing) {
    struct soil_case {
        double mixing_cm, moisture, expected;
    };
    const soil_case cases[] = {{0.0, 0.3, 0.0}, {10.0, 0.0, 0.0}, {10.0, 0.3, 10.0}};
    for (const soil_case& c : cases) {
        std::unique_ptr<run_state> state = init_run_state();
        run_state& s = *state;
        s.num_cells = 1;
        s.gridsize = 10.0;
        s.soil_con_trans = 1;
        s.constituent_soil_layers = 1;
        alloc_constituent_arrays(s, 1, 1, 0);
        s.constituent_type[1] = constituent_contaminant;
        s.overland_depth = vec1::zeroed(1);
        s.overland_depth[1] = 0.1;
        s.surface_moisture = vec1::zeroed(1);
        s.surface_moisture[1] = c.moisture;
        s.mixing_layer_depth = c.mixing_cm;
        s.soil_mass.planes[1][1][1] = 10.0;
        s.soil_frac_diss.planes[1][1][1] = 1.0;
        s.ov_mass_loads.row(1)[1] = 10.0;
        s.ov_uptake_rates.row(1)[1] = 1.0;
        constituent_infiltration_ov(overland_constituent_view_of(s), 1, 60.0);
        const double o = s.ov_soil_exchange_mass.row(1)[1];
        EXPECT_TRUE(std::isfinite(o)) << "mixing " << c.mixing_cm << " moisture " << c.moisture;
        EXPECT_NEAR(o, c.expected, 1e-9) << "mixing " << c.mixing_cm << " moisture " << c.moisture;
    }
}

// Faces to a channel-lake cell carry advection only: what flows into the
// lake leaves the cells and waits in the lake's overland inflow (booked as
// gone to the lakes); what flows out of the lake brings the lake's
// concentration. Strip of three cells, cell 3 in lake 1 (lake at 4 g/m3).
TEST(overland_constituent_transport, faces_to_a_channel_lake_carry_mass_into_and_out_of_it) {
    for (const double flow : {0.3, -0.3}) {
        auto state = strip(3, 10.0, 0.1, flow);
        run_state& s = *state;
        s.chan_lakes_on = 1;
        s.lake_mask = ivec1::zeroed(3);
        s.new_flooded_grid = ivec1::zeroed(3);
        s.lake_mask[3] = 1;
        s.lake_conc.add_rows(1, 1);
        s.lake_ov_inflow_mass.add_rows(1, 1);
        s.lake_conc.row(1)[1] = 4.0;
        for (int i = 1; i <= 3; ++i) s.ov_disp_coefs.row(1)[i] = 1.0;
        put_mass(s, 2, 10.0);  // 1 g/m3
        transport(s, 10.0, 1);
        const double into_lake = s.lake_ov_inflow_mass.row(1)[1];
        const double cells = s.constituent_mass.row(1)[1] + s.constituent_mass.row(1)[2];
        EXPECT_NEAR(cells + into_lake, 10.0, 1e-12) << "flow " << flow;
        // The lake's balance books the mass as it releases the pool, not the face.
        EXPECT_EQ(s.ov_to_lake_mass[1], 0.0);
        if (flow > 0)
            EXPECT_GT(into_lake, 0.0);
        else
            EXPECT_NEAR(into_lake, -0.3 * 4.0 * 10.0, 1e-12);  // q x lake concentration x a, out of the lake
        EXPECT_EQ(s.constituent_mass.row(1)[3], 0.0);  // the lake cell is not updated
    }
}

// The lateral volumes of the stream cells carry the cell's concentration into
// the channel and the node's out of it. Without channel constituents only the
// overland side is booked (there is no channel table to write); with them the
// node's pending lateral mass takes the same amount. Two stream cells on
// nodes 1 and 2 of link 1: 2 m3 from cell 1 (3 g/m3) into the channel, 1 m3
// from node 2 (5 g/m3) onto cell 2; a third record on a structure link moves
// nothing.
TEST(overland_constituent_sources, lateral_volumes_carry_mass_between_cells_and_nodes) {
    for (const bool channel_tables : {false, true}) {
        auto state = strip(3, 10.0, 0.1, 0.0);
        run_state& s = *state;
        s.streamcells = 3;
        s.maxnodes_plus_one = 4;
        s.gst_ncellsingrid = ivec1::zeroed(3);
        alloc_int_matrix_named(s.gst_gnum, 3, 1, "gst_gnum");
        alloc_int_matrix_named(s.gst_link, 3, 1, "gst_link");
        alloc_int_matrix_named(s.gst_node, 3, 1, "gst_node");
        alloc_double_matrix_named(3, 1, s.gst_Vlat, "gst_Vlat");
        s.ltype = ivec1::zeroed(2);
        s.ltype[2] = 0x40;  // a hydraulic structure
        const int gnum[] = {1, 2, 3}, link[] = {1, 1, 2}, node[] = {1, 2, 1};
        const double volume[] = {2.0, -1.0, 7.0};
        for (int k = 1; k <= 3; ++k) {
            s.gst_ncellsingrid[k] = 1;
            s.gst_gnum[k][1] = gnum[k - 1];
            s.gst_link[k][1] = link[k - 1];
            s.gst_node[k][1] = node[k - 1];
            s.gst_Vlat[k][1] = volume[k - 1];
        }
        s.constituent_conc.row(1)[1] = 3.0;
        s.constituent_conc.row(1)[3] = 9.0;
        if (channel_tables) {
            s.chan_node_conc.add_rows(1, 2 * 4 + 3);
            s.chan_qlat_mass.add_rows(1, 2 * 4 + 3);
            s.chan_node_conc.row(1)[2 + 1 * 4] = 5.0;
        }
        route_constituent_mass_ov(overland_constituent_view_of(s), 1);
        const double* lateral = s.ov_lateral_mass.row(1);
        EXPECT_DOUBLE_EQ(lateral[1], 6.0);
        EXPECT_DOUBLE_EQ(lateral[2], channel_tables ? -5.0 : 0.0);  // no channel concentration without them
        EXPECT_DOUBLE_EQ(lateral[3], 0.0);
        EXPECT_EQ(s.chan_qlat_mass.count, channel_tables ? 1 : 0);
        if (channel_tables) {
            EXPECT_DOUBLE_EQ(s.chan_qlat_mass.row(1)[1 + 1 * 4], 6.0);
            EXPECT_DOUBLE_EQ(s.chan_qlat_mass.row(1)[2 + 1 * 4], -5.0);
        }
    }
}
