// Wash load in the channel nodes and lakes, on small networks built by hand.
//
// Three size classes: class 1 is sand, classes 2 and 3 are fine, so the fine
// ordinals 1 and 2 stand for classes 2 and 3 (a mix-up of ordinal and class
// shows). Nodes have 2 m2 of flow area and 10 m spacing unless a test says
// otherwise; `qp_vol_sed` is the water volume through each node's downstream
// face in the step, set by each test as the routing would.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/state/run_state.hpp"
#include "simulation/channel_lake_extent.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "quality/wash_load_routing.hpp"
#include "wash_run_support.hpp"

namespace {

using namespace zavro;
using namespace wash_test;

// Kinematic transport of a conservative tracer at the water velocity
// v = Q / A: a pulse in a reach of uniform steady flow (Q = 1 m3/s, A = 2 m2,
// v = 0.5 m/s) moves its centroid by v t and keeps its volume.
TEST(WashLoadRouting, PulseTravelsAtWaterVelocityAndKeepsItsVolume) {
    const double Q = 1.0, dt = 5.0;  // Courant number Q dt / (A dx) = 0.25
    auto pulse_run = [&] {
        auto w = std::make_unique<wash_run>(std::vector<link_spec>{{link_trapezoid, 80, 0, {}}});
        const double start[][2] = {{1.0, 0.5}, {2.0, 1.0}, {1.0, 0.5}};  // nodes 6, 7, 8; ordinals 1, 2
        for (int j = 0; j < 3; ++j)
            for (int k = 1; k <= num_fine; ++k) w->wash(6 + j, 1, k) = start[j][k - 1];
        return w;
    };
    auto centroid_m = [](wash_run& w, int k) {
        double moment = 0, total = 0;
        for (int j = 1; j <= 80; ++j) {
            moment += j * spacing_m * w.wash(j, 1, k);
            total += w.wash(j, 1, k);
        }
        return moment / total;
    };

    auto w = pulse_run();
    const double initial = w->stored();
    ASSERT_DOUBLE_EQ(initial, 6.0);
    double out = 0;
    const int steps = 100;
    for (int n = 1; n <= steps; ++n) {
        w->flow(1, Q * dt);
        advect_channel_contaminants(*w->s, dt);
        out += w->outlet_volume(dt);
        if (n == 1) {
            // The work arrays are made once in a run.
            const double* flux = w->s->advect_flux.data();
            w->flow(1, 0.0);
            advect_channel_contaminants(*w->s, 0.0);
            EXPECT_EQ(w->s->advect_flux.data(), flux);
        }
    }
    const double travelled = Q / area_m2 * steps * dt;  // 250 m
    for (int k = 1; k <= num_fine; ++k) EXPECT_NEAR(centroid_m(*w, k), 70.0 + travelled, 1e-9) << "ordinal " << k;
    EXPECT_NEAR(w->stored() + out, initial, 1e-13);

    // Until most of it has left through the outlet.
    for (int n = 1; n <= 400; ++n) {
        w->flow(1, Q * dt);
        advect_channel_contaminants(*w->s, dt);
        out += w->outlet_volume(dt);
    }
    EXPECT_GT(out, 0.99 * initial);
    EXPECT_NEAR(w->stored() + out, initial, 1e-13);
    EXPECT_DOUBLE_EQ(w->s->SS_node_conc_vol[w->flat(40, 1)][1], w->wash(40, 1, 1) / (area_m2 * spacing_m));

    // A second run in the process gives the same bits as the first.
    auto again = pulse_run();
    for (int n = 1; n <= steps + 400; ++n) {
        again->flow(1, Q * dt);
        advect_channel_contaminants(*again->s, dt);
    }
    for (int j = 1; j <= 80; ++j) ASSERT_EQ(again->wash(j, 1, 2), w->wash(j, 1, 2)) << "node " << j;
}

// A step whose water crosses each node three times over (Courant number
// Q dt / (A dx) = 3, as the routing's sub-steps allow) moves the wash load
// as three steps of a third do: the pulse keeps the water's velocity
// instead of being held to one node a step.
TEST(WashLoadRouting, AStepLongerThanANodesWaterMovesThePulseWithTheWater) {
    const double Q = 1.0, long_step = 60.0;
    auto run = [&](double dt, int steps) {
        auto w = std::make_unique<wash_run>(std::vector<link_spec>{{link_trapezoid, 80, 0, {}}});
        for (int j = 6; j <= 8; ++j) w->wash(j, 1, 1) = 1.0;
        double out = 0;
        for (int n = 1; n <= steps; ++n) {
            w->flow(1, Q * dt);
            advect_channel_contaminants(*w->s, dt);
            out += w->outlet_volume(dt);
        }
        double moment = 0, total = 0;
        for (int j = 1; j <= 80; ++j) {
            moment += j * spacing_m * w->wash(j, 1, 1);
            total += w->wash(j, 1, 1);
        }
        std::vector<double> nodes;
        for (int j = 1; j <= 80; ++j) nodes.push_back(w->wash(j, 1, 1));
        EXPECT_NEAR(total + out, 3.0, 1e-13) << dt;
        return std::pair{moment / total, nodes};
    };
    const auto [centroid, nodes] = run(long_step, 10);
    const auto [short_centroid, short_nodes] = run(long_step / 3.0, 30);
    EXPECT_NEAR(centroid, 70.0 + Q / area_m2 * 10 * long_step, 1e-9);  // 300 m on
    for (int j = 0; j < 80; ++j) EXPECT_NEAR(nodes[j], short_nodes[j], 1e-12) << "node " << j + 1;
}

// The volume each face takes when what it asks exceeds what its upwind end
// holds: the faces drawing on one end share exactly its store by demand.
TEST(WashLoadRouting, FluxDemandBeyondTheStoreTakesExactlyTheStore) {
    struct face_case {
        const char* name;
        double q_last_1, q_last_2, q_node_1, q_node_2, q_outlet;  // m3 through the faces
        int giver_node;                                           // node of link 3 holding 1 m3
        double expected_last_1, expected_last_2, expected_node_1, expected_node_2, expected_outlet;
    };
    // Node water volume 20 m3: a face of 200 m3 asks 10 times the store.
    const face_case cases[] = {
        {"one face asks 10 times the store", 0, 0, 0, 200, 0, 2, 0, 0, 0, 1.0, 0},
        {"a node drained both ways", 0, 0, -100, 300, 0, 2, 0, 0, -0.25, 0.75, 0},
        {"a junction node drawn back by two links", -100, -300, 0, 0, 0, 1, -0.25, -0.75, 0, 0, 0},
        {"the outlet never brings sediment in", 0, 0, 0, 0, -50, 3, 0, 0, 0, 0, 0},
    };
    for (const face_case& f : cases) {
        SCOPED_TRACE(f.name);
        wash_run w({{link_trapezoid, 2, 3, {}}, {link_trapezoid, 2, 3, {}}, {link_trapezoid, 3, 0, {1, 2}}});
        advect_channel_contaminants(*w.s, 0.0);  // the run's first call makes the work arrays
        w.wash(f.giver_node, 3, 1) = 1.0;
        w.s->SS_node_conc_vol[w.flat(f.giver_node, 3)][1] = 1.0 / (area_m2 * spacing_m);
        w.s->qp_vol_sed[2][1] = f.q_last_1;
        w.s->qp_vol_sed[2][2] = f.q_last_2;
        w.s->qp_vol_sed[1][3] = f.q_node_1;
        w.s->qp_vol_sed[2][3] = f.q_node_2;
        w.s->qp_vol_sed[3][3] = f.q_outlet;
        channel_contaminant_fluxes(wash_load_view_of(*w.s), w.s->SS_node_conc_vol, w.s->ch_wash_vol, w.s->temp_flux);
        const matrix1& F = w.s->temp_flux;
        EXPECT_DOUBLE_EQ(F[w.flat(2, 1)][1], f.expected_last_1);
        EXPECT_DOUBLE_EQ(F[w.flat(2, 2)][1], f.expected_last_2);
        EXPECT_DOUBLE_EQ(F[w.flat(1, 3)][1], f.expected_node_1);
        EXPECT_DOUBLE_EQ(F[w.flat(2, 3)][1], f.expected_node_2);
        EXPECT_DOUBLE_EQ(F[w.flat(3, 3)][1], f.expected_outlet);
        EXPECT_EQ(F[w.flat(2, 3)][2], 0.0);  // the other class holds nothing
    }
}

// Volumes through junctions and structures: whatever leaves the last node of
// a link reaches node 1 below it, so nodes + outlet keep the start volume.
TEST(WashLoadRouting, JunctionsAndStructuresConserveVolume) {
    struct network_case {
        const char* name;
        std::vector<link_spec> links;
        std::vector<double> flows;  // m3 per step through the faces of each link
        int drained;                // a link that nothing feeds: it must empty
    };
    const network_case cases[] = {
        {"two links join", {{link_trapezoid, 3, 3, {}}, {link_trapezoid, 3, 3, {}}, {link_trapezoid, 4, 0, {1, 2}}},
         {4.0, 2.0, 6.0}, 1},
        {"over a structure", {{link_trapezoid, 3, 2, {}}, {link_structure, 2, 3, {1}}, {link_trapezoid, 4, 0, {2}}},
         {4.0, 4.0, 4.0}, 1},
        {"flow turned back at a junction",
         {{link_trapezoid, 3, 3, {}}, {link_trapezoid, 3, 3, {}}, {link_trapezoid, 4, 0, {1, 2}}},
         {-12.0, -6.0, 14.0}, 0},
    };
    const double dt = 4.0;
    for (const network_case& n : cases) {
        SCOPED_TRACE(n.name);
        wash_run w(n.links);
        for (int i = 1; i <= w.s->links; ++i)
            if (!(w.s->ltype[i] & link_structure))
                for (int j = 1; j <= w.s->nx[i]; ++j) w.wash(j, i, 1 + (i + j) % 2) = 0.1 * (i + j);
        const double initial = w.stored();
        double out = 0, past_last_node = 0;
        const int outlet_slot = w.flat(w.s->nx[3], 3);
        for (int step = 1; step <= 40; ++step) {
            for (int i = 1; i <= w.s->links; ++i) w.flow(i, n.flows[static_cast<std::size_t>(i - 1)]);
            advect_channel_contaminants(*w.s, dt);
            out += w.outlet_volume(dt);
            past_last_node += w.s->qsmax[outlet_slot][0] * dt;
            ASSERT_NEAR(w.stored() + out, initial, 1e-14 * initial) << "step " << step;
            for (int i = 1; i <= w.s->links; ++i)
                for (int j = 1; j <= w.s->nx[i]; ++j) ASSERT_GE(w.wash(j, i, 1), 0.0);
        }
        EXPECT_GT(out, 0.0);
        EXPECT_NEAR(out, past_last_node, 1e-15);  // only the outlet node leaves the network
        if (n.drained) {
            double left = 0;
            for (int j = 1; j <= w.s->nx[n.drained]; ++j) left += w.wash(j, n.drained, 0);
            EXPECT_LT(left, 0.01 * initial);
        }
    }
}

// A node without water keeps no suspended sediment: what it held, and what
// reaches it in the step (lateral inflow, the flow from above), lies on its
// bed, booked so that the balance still closes.
TEST(WashLoadRouting, DryNodeBooksItsSuspendedVolumeAsDeposited) {
    wash_run w({{link_trapezoid, 4, 0, {}}});
    run_state& s = *w.s;
    s.area[3][1] = 0.0;
    w.wash(3, 1, 1) = 0.7;
    w.wash(3, 1, 2) = 0.3;
    w.wash(2, 1, 1) = 2.0;
    s.qlat_sed[3][1][fine_class[1]] = 0.1;
    s.qlat_sed[3][1][1] = 5.0;  // sand: not wash load
    s.qp_vol_sed[2][1] = 2.0;   // node 2 (20 m3 of water) gives a tenth of its store per stage
    s.SS_node_conc_vol[w.flat(3, 1)][1] = 1.0;  // a stale concentration is not used
    advect_channel_contaminants(s, 10.0);

    for (int k = 0; k <= num_fine; ++k) {
        EXPECT_EQ(w.wash(3, 1, k), 0.0);
        EXPECT_EQ(s.SS_node_conc_vol[w.flat(3, 1)][k], 0.0);
    }
    EXPECT_EQ(s.chan_sed_conc[w.flat(3, 1)][0], 0.0);
    // Heun: 0.1 x 2 from the start, 0.1 x 1.8 from the predicted store; the mean.
    const double passed = 0.5 * (0.2 + 0.18);
    EXPECT_DOUBLE_EQ(s.wash_deposited_at_dry_nodes[1], 0.7 + 0.1 + passed);
    EXPECT_DOUBLE_EQ(s.wash_deposited_at_dry_nodes[2], 0.3);
    EXPECT_DOUBLE_EQ(s.wash_deposited_at_dry_nodes[0], 1.1 + passed);
    EXPECT_DOUBLE_EQ(w.wash(2, 1, 1), 2.0 - passed);
    const wash_load_storage st = channel_wash_load_storage(wash_load_view_of(s));
    EXPECT_DOUBLE_EQ(st.nodes + st.dry_deposit, 3.1);
    EXPECT_DOUBLE_EQ(channel_wash_load_storage(wash_load_view_of(s), 2).dry_deposit, 0.3);
}

// Lake settling over dt: the lake drains its suspension at the settling
// velocity w through its mean depth, k = w x lake area / lake volume, so a
// store M0 keeps M0 exp(-k dt) and settles the rest, at most what is
// suspended; what the cells bring over the step (X, evenly) settles
// X (1 - (1 - exp(-k dt)) / (k dt)) of itself. Each of the n lake cells gets
// 1/n in its deposited pool. A lake without water settles all it holds.
TEST(WashLoadLakes, SettlingIsLimitedToWhatIsSuspendedAndSharedByTheCells) {
    struct settle_case {
        const char* name;
        double dt, lake_volume;
        int cells;
        double from_cells;            // m3 of fine ordinal 2 brought by the cells in the step
        double settled_1, settled_2;  // m3, fine ordinals 1 and 2
    };
    // Lake area 400 m2 with 4 cells; suspended 2 and 1 m3 in 1000 m3 of
    // water; w = 1e-4 and 1e-2 m/s.
    const double a1 = 10 * 1e-4 * 400 / 1000, a2 = 10 * 1e-2 * 400 / 1000;  // k dt
    const settle_case cases[] = {
        {"a short step", 10.0, 1000.0, 4, 0.0, 2.0 * -std::expm1(-a1), 1.0 * -std::expm1(-a2)},
        {"inflow settles as it arrives", 10.0, 1000.0, 4, 0.5, 2.0 * -std::expm1(-a1),
         1.0 * -std::expm1(-a2) + 0.5 * (1.0 + std::expm1(-a2) / a2)},
        {"a step far longer than the settling time settles all there is", 1e6, 1000.0, 4, 0.0, 2.0, 1.0},
        {"an empty lake settles all there is", 10.0, 0.0, 4, 0.0, 2.0, 1.0},
    };
    for (const settle_case& c : cases) {
        SCOPED_TRACE(c.name);
        wash_run w({{link_trapezoid, 2, 2, {}}, {link_lake, 1, 0, {1}}}, 2, c.cells);
        run_state& s = *w.s;
        s.lake_volume[1] = c.lake_volume;
        s.SS_vol_lake[1][1] = 2.0;
        s.SS_vol_lake[1][2] = 1.0;
        s.sed_vol_overland_to_lake[1][fine_class[2]] = c.from_cells;
        advect_channel_contaminants(s, c.dt);

        const double settled[] = {0, c.settled_1, c.settled_2};
        const double held[] = {0, 2.0, 1.0 + c.from_cells};
        EXPECT_EQ(s.num_lake_cells[1], c.cells);
        for (int k = 1; k <= num_fine; ++k) {
            const int cls = fine_class[k];
            EXPECT_NEAR(s.SS_vol_lake_settled[1][k], settled[k], 1e-15);
            EXPECT_NEAR(s.SS_vol_lake[1][k], held[k] - settled[k], 1e-15);
            EXPECT_GE(s.SS_vol_lake[1][k], 0.0);
            for (int cell = 1; cell <= c.cells; ++cell)
                EXPECT_NEAR(s.ov_sed->vol_sed[cell][cls][3], settled[k] / c.cells, 1e-15) << "cell " << cell;
            EXPECT_EQ(s.ov_sed->vol_sed[c.cells + 1][cls][3], 0.0);  // not a lake cell
            const double conc = c.lake_volume > 0 ? s.SS_vol_lake[1][k] / c.lake_volume : 0.0;
            EXPECT_DOUBLE_EQ(s.SS_conc_vol_lake[1][k], conc);
            EXPECT_DOUBLE_EQ(s.SS_conc_lake[1][k], conc * 2.65 * 998200);
            EXPECT_FALSE(std::isnan(s.SS_conc_lake[1][0]));
        }
        EXPECT_EQ(s.ov_sed->vol_sed[1][1][3], 0.0);  // the sand class is not wash load
    }
}

// A lake of 1000 m3 over 400 m2 with a settling velocity of 1e-2 m/s
// (k = 4e-3 /s) fed by its cells at a steady 0.01 m3/s of sediment holds
// M(t) = I / k (1 - exp(-k t)) after t: any step gives it, as the step
// takes the exact solution of the store.
TEST(WashLoadLakes, ASteadilyFedLakeSettlesAsTheClosedFormAtAnyStep) {
    const double k = 1e-2 * 400 / 1000, I = 0.01, T = 600.0;
    for (const double dt : {5.0, 60.0, 300.0}) {
        wash_run w({{link_trapezoid, 2, 2, {}}, {link_lake, 1, 0, {1}}}, 2, 4);
        run_state& s = *w.s;
        s.lake_volume[1] = 1000.0;
        for (int n = 0; n < static_cast<int>(T / dt); ++n) {
            s.sed_vol_overland_to_lake[1][fine_class[2]] = I * dt;
            advect_channel_contaminants(s, dt);
            s.sed_vol_overland_to_lake[1][fine_class[2]] = 0.0;
        }
        EXPECT_NEAR(s.SS_vol_lake[1][2], I / k * -std::expm1(-k * T), 1e-12) << "step " << dt;
    }
}

// A node of V = 20 m3 that Q = 1 m3/s runs through, fed by its cell at a
// steady s = 0.01 m3/s of sediment from empty, holds
// M(t) = s V / Q (1 - exp(-Q t / V)). The lateral inflow arrives over the
// step as its water does; the step's predictor-corrector is second order,
// so halving the step quarters the error (taken as present from the step's
// start, the inflow would leave a step early: an error only halved).
TEST(WashLoadRouting, LateralInflowEntersOverTheStepAsItsWaterDoes) {
    const double Q = 1.0, V = area_m2 * spacing_m, rate = 0.01, T = 40.0;
    const double exact = rate * V / Q * -std::expm1(-Q * T / V);
    auto error_at = [&](double dt) {
        wash_run w({{link_trapezoid, 1, 0, {}}});
        double out = 0;
        for (int n = 0; n < static_cast<int>(T / dt); ++n) {
            w.flow(1, Q * dt);
            w.s->qlat_sed[1][1][fine_class[1]] = rate * dt;
            advect_channel_contaminants(*w.s, dt);
            out += w.outlet_volume(dt);
        }
        EXPECT_NEAR(w.wash(1, 1, 1) + out, rate * T, 1e-14) << "step " << dt;
        return std::fabs(w.wash(1, 1, 1) - exact);
    };
    const double coarse = error_at(4.0), fine = error_at(2.0);
    EXPECT_LT(coarse, 5e-3 * exact);
    EXPECT_GT(coarse / fine, 3.5);
}

// The wash-load balance over many unsteady steps, taken from the state:
// lateral inflow + inflow from the cells into the lake = outlet + suspended
// in nodes and lake + deposited at dry nodes + settled in the lake. The
// network: link 1 into the lake (link 2), which drains over the structure
// (link 3) into link 4, the outlet link; link 1's fifth node is the lake's.
TEST(WashLoadLakes, BalanceClosesFromTheStateOverManySteps) {
    wash_run w({{link_trapezoid, 5, 2, {}}, {link_lake, 1, 3, {1}}, {link_structure, 2, 4, {2}},
                {link_trapezoid, 3, 0, {3}}},
               2, 3);
    run_state& s = *w.s;
    s.nx[1] = 4;  // node 5 taken by the lake
    s.lake_volume[1] = 500.0;
    s.SS_vol_lake[1][1] = 0.2;
    const double dt = 6.0;
    double in[3] = {0, 0, 0}, out[3] = {0, 0, 0}, settled[3] = {0, 0, 0}, to_lake[3] = {0, 0, 0};
    in[1] = 0.2;
    for (int step = 1; step <= 300; ++step) {
        const double phase = std::sin(step * 0.07);
        w.flow(1, 5.0 + 4.0 * phase);
        w.flow(3, 3.0 + 2.5 * phase);
        w.flow(4, 3.5 + 3.0 * std::cos(step * 0.05));
        s.area[3][1] = step > 100 && step <= 130 ? 0.0 : area_m2;  // a node that dries and wets again
        for (int k = 1; k <= num_fine; ++k) {
            const int c = fine_class[k];
            const double lateral = 0.01 * k * (1 + phase), overland = 0.003 * k, taken = 0.002;
            s.qlat_sed[2][1][c] = lateral;
            s.qlat_sed[2][4][c] = 0.5 * lateral;
            s.qlat_sed[5][1][c] = taken;
            s.sed_vol_overland_to_lake[1][c] = overland;
            in[k] += 1.5 * lateral + taken + overland;
        }
        s.qlat_sed[2][1][1] = 1.0;  // sand: not wash load
        advect_channel_contaminants(s, dt);
        for (int k = 1; k <= num_fine; ++k) {
            out[k] += s.outlet_fine_rate[k] * dt;
            settled[k] += s.SS_vol_lake_settled[1][k];
            to_lake[k] += s.SS_vol_chan_to_lake[1][k] - s.SS_vol_lake_to_chan[1][k];
            // What the channel step books and clears after the wash load.
            s.SS_vol_lake_settled[1][k] = s.SS_vol_chan_to_lake[1][k] = s.SS_vol_lake_to_chan[1][k] = 0.0;
            s.sed_vol_overland_to_lake[1][fine_class[k]] = 0.0;
        }
    }
    for (int k = 1; k <= num_fine; ++k) {
        SCOPED_TRACE(k);
        const double held = w.stored(k);
        EXPECT_NEAR(in[k], out[k] + held + settled[k], 1e-13 * in[k]);
        EXPECT_GT(out[k], 0.0);
        EXPECT_GT(settled[k], 0.0);
        EXPECT_GT(channel_wash_load_storage(wash_load_view_of(s), k).dry_deposit, 0.0);
        // The lake's own balance from its exchanges.
        EXPECT_NEAR(s.SS_vol_lake[1][k], (k == 1 ? 0.2 : 0.0) + to_lake[k] + 0.003 * k * 300 - settled[k], 1e-12);
    }
}

// A cell that the lake takes in: its suspended fine sediment joins the lake,
// its suspended sand settles on it; a cell given back keeps its pools. An
// hour of evaporation leaves the suspended sediment in the lake; a lake that
// dries leaves it on its cells, before it gives them back.
TEST(WashLoadLakes, TakenCellsAndEvaporationMoveTheLakeSediment) {
    wash_run w({{link_trapezoid, 2, 2, {}}, {link_lake, 1, 0, {1}}}, 2, 2);
    run_state& s = *w.s;
    // A sequence lake over cells 1 and 2 (ground 1 and 2 m), level 2.5 m;
    // cell 3 (ground 3 m) is next in its list.
    s.lake_volume[1] = s.prevlake_volume[1] = 100.0;
    for (int c = 1; c <= num_sed; ++c) s.ov_sed->vol_sed[3][c][2] = 0.1 * c;
    s.ov_sed->vol_sed[3][1][3] = 0.05;
    s.lake_volume[1] += 150.0;  // 0.75 m over 200 m2: the level passes cell 3's ground
    update_lake_extent_from_cell_lists(s);
    ASSERT_EQ(s.lake_mask[3], 1);
    EXPECT_DOUBLE_EQ(s.ov_sed->vol_sed[3][1][3], 0.05 + 0.1);  // sand settles on the cell
    for (int c = 1; c <= num_sed; ++c) EXPECT_EQ(s.ov_sed->vol_sed[3][c][2], 0.0);
    EXPECT_EQ(s.sed_vol_overland_to_lake[1][1], 0.0);
    EXPECT_DOUBLE_EQ(s.sed_vol_overland_to_lake[1][2], 0.2);
    EXPECT_DOUBLE_EQ(s.sed_vol_overland_to_lake[1][3], 0.3);

    // Evaporation of an hour (about 1.2 m3 from 300 m2) leaves the sediment.
    s.SS_vol_lake[1][1] = 0.6;
    apply_lake_evaporation(s, 30.0, 0.0, 10.0);
    const double V = s.lake_volume[1];
    ASSERT_LT(V, 250.0);
    EXPECT_EQ(s.SS_vol_lake[1][1], 0.6);
    EXPECT_DOUBLE_EQ(s.SS_conc_vol_lake[1][1], 0.6 / V);

    // A lake that evaporates away leaves its sediment on its three cells,
    // and then, 0.1 mm above cell 3, gives that cell back.
    s.lake_volume[1] = s.prevlake_volume[1] = 0.5;
    s.lake_elev[1] = 3.0001;
    apply_lake_evaporation(s, 30.0, 0.0, 10.0);
    EXPECT_EQ(s.lake_mask[3], 0);
    EXPECT_EQ(s.lake_volume[1], 0.0);
    EXPECT_EQ(s.SS_vol_lake[1][1], 0.0);
    EXPECT_EQ(s.SS_conc_vol_lake[1][1], 0.0);
    EXPECT_DOUBLE_EQ(s.SS_vol_lake_settled[1][1], 0.6);
    for (int cell = 1; cell <= 3; ++cell) EXPECT_DOUBLE_EQ(s.ov_sed->vol_sed[cell][2][3], 0.2) << cell;
    EXPECT_DOUBLE_EQ(s.ov_sed->vol_sed[3][1][3], 0.15);  // released, its pools kept
}

}  // namespace
