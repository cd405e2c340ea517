// The channel file of a small network with a lake link: headwater links 1
// (input beds 20, 19, 18, 17) and 2 (18, 17) join link 3 (17, 16, 15), which
// drains into the lake link 4 (INITWSE 14, one search point at row 1,
// column 8); the lake drains into the outlet link 5 (beds given by the
// caller). Trapezoids of bottom 2 m, side slope 1, bankfull depth 5 m, DX 10 m.
#pragma once

#include <initializer_list>
#include <string>

#include "channel/channel_routing.hpp"
#include "channel/channel_section.hpp"
#include "core/base/console.hpp"
#include "core/base/one_based.hpp"
#include "core/state/run_state.hpp"

namespace channel_test {

inline std::string lake_test_trapezoid(int link, std::initializer_list<double> beds) {
    std::string t = "LINK " + std::to_string(link) + "\nTRAPEZOID\nDX 10\nNODES " + std::to_string(beds.size()) +
                    "\nMANNINGS_N 0.03\n";
    int n = 0;
    for (double bed : beds)
        t += zavro::format_text("NODE %d\nELEV %g\nXSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 5\nSIDE_SLOPE 1\n", ++n, bed);
    return t;
}

inline std::string lake_link_network(std::initializer_list<double> outlet_beds) {
    return "ZAVRO_CHAN\nALPHA 1\nBETA 1\nTHETA 1\nLINKS 5\nMAXNODES 4\n"
           "CONNECT 1 3 0\nCONNECT 2 3 0\nCONNECT 3 4 2 1 2\nCONNECT 4 5 1 3\nCONNECT 5 0 1 4\n" +
           lake_test_trapezoid(1, {20, 19, 18, 17}) + lake_test_trapezoid(2, {18, 17}) +
           lake_test_trapezoid(3, {17, 16, 15}) + "LINK 4\nLAKE\nINITWSE 14\nNUMPTS 1\n1 8\n" +
           lake_test_trapezoid(5, outlet_beds);
}

// The grid under the network: one row of eight 10 m cells at 25 m, the last
// at `last_elevation`, with explicit channel routing.
inline void eight_cell_strip(zavro::run_state& s, double last_elevation) {
    s.chan_explic = 1;
    s.rows = 1;
    s.cols = 8;
    s.num_cells = 8;
    s.gridsize = 10;
    zavro::alloc_int_matrix_named(s.mask, 2, 9, "mask");
    zavro::alloc_double_vector(s.elevation, 8, "elevation");
    for (int c = 1; c <= 8; ++c) {
        s.mask[1][c] = c;
        s.elevation[c] = c == 8 ? last_elevation : 25.0;
    }
}

// The routing matrices the network's tests use, sized by the network read.
inline void size_routing_matrices(zavro::run_state& s) {
    const int rows = s.maxnodes_plus_one, cols = s.links_plus_one;
    for (zavro::matrix1* m : {&s.area, &s.chan_depth, &s.conv, &s.dconv, &s.topw, &s.qlat, &s.area_old})
        zavro::alloc_double_matrix_named(rows, cols, *m, "test");
}

// Water `depth` m deep at every node of the routed links, and the areas of it.
inline void set_channel_depths(zavro::run_state& s, double depth) {
    for (int i = 1; i <= s.links; ++i)
        if (zavro::link_is_routed(s.ltype[i], s.nx[i]))
            for (int j = 1; j <= s.nx[i]; ++j) s.yp[j][i] = s.bel[j][i] + depth;
    zavro::ex_section(s, zavro::section_surface_to_area, s.area);
    zavro::ex_section(s, zavro::section_area_to_depth, s.area);
}

}  // namespace channel_test
