// A lake link between a stream and a weir, routed as the channel step routes
// it (lake booking, extent update, explicit routing), against level-pool
// routing computed here by the storage-indication (modified Puls) method on
// the same rating and weir law, with the inflow that reached the lake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "channel/channel_routing_support.hpp"
#include "core/state/run_state.hpp"
#include "simulation/channel_lake_extent.hpp"

namespace {

using namespace channel_test;
using namespace zavro;

constexpr double lake_area = 1e5;  // m2, a prismatic lake: level = 100 m + V / area
constexpr double crest = 101.0, crest_length = 5.0, cd = 0.9;

// Free broad-crested weir, m3/s.
double weir(double level) {
    const double h = level - crest;
    return h > 0.0 ? (2.0 / 3.0) * cd * crest_length * std::sqrt(19.62 / 3.0) * std::pow(h, 1.5) : 0.0;
}

void make_rating_lake(run_state& s, double volume) {
    s.chan_lakes_on = 1;
    ASSERT_EQ(s.num_lakes, 1);
    alloc_int_vector(s.lake2link, s.links, "lake2link");
    s.lake2link[2] = 1;
    alloc_lake_search(s.lake_search, 2, 1);
    for (ivec1* v : {&s.numpts, &s.lake_cells, &s.yes_static_lake, &s.numrate, &s.yes_defined_curve_lake})
        alloc_int_vector(*v, 2, "lake");
    for (vec1* v : {&s.lake_elev, &s.lake_volume, &s.prevlake_volume, &s.lake_area, &s.lake_in_dv, &s.lake_out_dv,
                    &s.cumulative_lake_evap, &s.minwse})
        alloc_double_vector(*v, 2, "lake");
    for (matrix1* m : {&s.lake_rate_elev, &s.lake_rate_volume, &s.lake_rate_area})
        alloc_double_matrix_named(2, 2, *m, "rating");
    s.yes_defined_curve_lake[1] = s.yes_static_lake[1] = 1;
    s.numrate[1] = 2;
    s.lake_rate_elev[1][1] = 100.0;
    s.lake_rate_area[1][1] = s.lake_rate_area[1][2] = lake_area;
    s.lake_rate_volume[1][2] = 20.0 * lake_area;
    s.lake_rate_elev[1][2] = 120.0;
    s.lake_volume[1] = s.prevlake_volume[1] = volume;
    s.lake_elev[1] = 100.0 + volume / lake_area;
}

TEST(LakeLevelPool, LakeOverAWeirFollowsStorageIndication) {
    const std::string weir_link = format_text(
        "LINK 3\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH %g\nCREST_LOW_ELEV %g\n"
        "DISCHARGE_COEFF_FORWARD %g\nDISCHARGE_COEFF_REVERSE %g\nNODES 2\nNODE 1\nELEV 100\nNODE 2\nELEV 95\n",
        crest_length, crest, cd, cd);
    const std::string body = "LINKS 4\nMAXNODES 11\nCONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 4 1 2\nCONNECT 4 0 1 3\n" +
                             trapezoid_link(1, 6, 50, 110.0, 0.002, 5.0, 1.0, 0.03) +
                             "LINK 2\nLAKE\nNODES 2\nINITWSE 101\n" + weir_link +
                             trapezoid_link(4, 11, 50, 94.0, 0.002, 5.0, 1.0, 0.03);
    auto s = network(body, 0.05);
    ASSERT_NE(s->ltype[2] & link_lake, 0);
    make_rating_lake(*s, lake_area * (crest - 100.0));  // at the crest: no outflow yet

    // Inflow at the head of the stream: a triangle rising to 10 m3/s in an
    // hour and falling back in two, on a base of 0.1 m3/s.
    auto inflow_at = [](double t) {
        const double h = t / 3600.0;
        return 0.1 + (h < 1.0 ? 10.0 * h : h < 3.0 ? 10.0 * (3.0 - h) / 2.0 : 0.0);
    };
    const double dt = 10.0;  // s, the channel step
    const int steps = 8 * 360;
    balance_runner run(*s);
    const double lake_start = s->lake_volume[1];
    std::vector<double> into_lake, over_weir, level;
    for (int n = 0; n < steps; ++n) {
        s->first_order_chan_q = inflow_at(n * dt);
        // The channel step's lake block: the extent update turns the volume into the level.
        update_lake_extent_from_cell_lists(*s);
        const double before = s->lake_in_dv[1], out_before = s->lake_out_dv[1];
        run.step(dt);
        into_lake.push_back((s->lake_in_dv[1] - before) / dt);
        over_weir.push_back((s->lake_out_dv[1] - out_before) / dt);
        s->lake_in_dv[1] = s->lake_out_dv[1] = 0;
        level.push_back(s->lake_elev[1]);
    }
    // Water: the stream and the lake together gain what enters at the head
    // and lose what leaves at the outlet.
    const double gained = s->lake_volume[1] - lake_start;
    EXPECT_NEAR(storage(*s) + gained - run.start, run.inflow - run.outflow, 1e-9 * run.inflow);

    // Storage indication on the lake: (2S/dt + O)[n+1] = I[n] + I[n+1] + (2S/dt - O)[n],
    // solved for the level by bisection.
    double S = lake_start, O = 0.0, peak_puls = 0.0, peak_model = 0.0, t_puls = 0.0, t_model = 0.0;
    double worst = 0.0;
    for (int n = 0; n + 1 < steps; ++n) {
        const double target = into_lake[static_cast<std::size_t>(n)] + into_lake[static_cast<std::size_t>(n + 1)] +
                              2.0 * S / dt - O;
        double lo = 100.0, hi = 110.0;
        for (int k = 0; k < 100; ++k) {
            const double mid = 0.5 * (lo + hi);
            (2.0 * (mid - 100.0) * lake_area / dt + weir(mid) > target ? hi : lo) = mid;
        }
        const double h = 0.5 * (lo + hi);
        S = (h - 100.0) * lake_area;
        O = weir(h);
        const double model = over_weir[static_cast<std::size_t>(n + 1)];
        if (O > peak_puls) peak_puls = O, t_puls = (n + 1) * dt;
        if (model > peak_model) peak_model = model, t_model = (n + 1) * dt;
        worst = std::max(worst, std::fabs(model - O));
    }
    // The peak is attenuated well below the inflow's 10 m3/s and agrees with
    // the level pool to 0.2 % (reached: 0.03 %), within 30 s (one step); the
    // whole outflow to 0.5 % of the peak (reached: 0.1 %). The lake's level
    // follows its volume once per channel step, the Puls level within it.
    EXPECT_LT(peak_puls, 8.0);
    EXPECT_GT(peak_puls, 1.0);
    EXPECT_NEAR(peak_model, peak_puls, 0.002 * peak_puls);
    EXPECT_NEAR(t_model, t_puls, 30.0);
    EXPECT_LT(worst, 0.005 * peak_puls);
    EXPECT_GT(*std::max_element(level.begin(), level.end()), crest + 0.3);
}

}  // namespace
