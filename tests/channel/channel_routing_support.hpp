// Channel networks for the routing tests: channel files written from a few
// numbers, read by the channel reader, and given a starting water state.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "channel/channel_file_support.hpp"
#include "channel/channel_routing.hpp"
#include "simulation/channel_flow_route.hpp"
#include "channel/channel_section.hpp"
#include "core/base/console.hpp"

namespace channel_test {

// One trapezoidal link of `nodes` input nodes, spacing `dx` (m), bed falling
// from `top` (m) with `slope`, bottom `b` (m), side slope `z`, Manning `n`.
inline std::string trapezoid_link(int link, int nodes, double dx, double top, double slope, double b, double z,
                                  double n) {
    std::string t = "LINK " + std::to_string(link) + "\nTRAPEZOID\nDX " + std::to_string(dx) + "\nNODES " +
                    std::to_string(nodes) + "\nMANNINGS_N " + std::to_string(n) + "\n";
    for (int j = 1; j <= nodes; ++j)
        t += zavro::format_text("NODE %d\nELEV %.10f\nXSEC\nBOTTOM_WIDTH %g\nBANKFULL_DEPTH 50\nSIDE_SLOPE %g\n", j,
                               top - slope * dx * (j - 1), b, z);
    return t;
}

// Reads `body` (LINKS, MAXNODES, CONNECT and link cards) and allocates the
// hydraulic state that the network set-up makes; every routed node starts
// at depth `depth`.
inline std::unique_ptr<zavro::run_state> network(const std::string& body, double depth) {
    read_result r = read_channel_text(header + body);
    EXPECT_EQ(r.fatal, 0) << r.out;
    auto s = std::move(r.state);
    const int rows = s->maxnodes_plus_one, cols = s->links_plus_one;
    for (zavro::matrix1* m : {&s->area, &s->chan_depth, &s->conv, &s->dconv, &s->topw, &s->qlat, &s->area_old})
        zavro::alloc_double_matrix_named(rows, cols, *m, "test");
    for (int i = 1; i <= s->links; ++i)
        if (zavro::link_is_routed(s->ltype[i], s->nx[i]))
            for (int j = 1; j <= s->nx[i]; ++j) s->yp[j][i] = s->bel[j][i] + depth;
    zavro::ex_section(*s, zavro::section_surface_to_area, s->area);
    zavro::ex_section(*s, zavro::section_area_to_depth, s->area);
    s->max_courant_number = 0.04;
    return s;
}

// Water held by the routed nodes, m3.
inline double storage(const zavro::run_state& s) {
    double v = 0;
    for (int i = 1; i <= s.links; ++i)
        if (zavro::link_is_routed(s.ltype[i], s.nx[i]))
            for (int j = 1; j <= s.nx[i]; ++j) v += s.area[j][i] * s.node_spacing[i];
    return v;
}

// Routes `steps` steps of `dt` s and checks that storage change = inflow -
// outflow to round-off over the whole run.
struct balance_runner {
    zavro::run_state& s;
    double start, inflow = 0, outflow = 0;
    explicit balance_runner(zavro::run_state& state) : s(state), start(storage(state)) {}
    zavro::ex_flow_route_volumes step(double dt) {
        zavro::ex_flow_route_volumes v;
        EXPECT_EQ(zavro::ex_flow_route(s, dt, v), 0);
        inflow += v.lateral_in + v.lateral_out + v.headwater_in + v.point_in;
        outflow += v.outlet;
        return v;
    }
    void expect_closed() const {
        const double change = storage(s) - start;
        EXPECT_NEAR(change, inflow - outflow, 1e-10 * (std::fabs(inflow) + std::fabs(outflow) + storage(s)))
            << "storage change " << change << " inflow " << inflow << " outflow " << outflow;
    }
};

}  // namespace channel_test
