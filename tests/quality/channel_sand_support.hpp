// Small channel networks read from channel input text, with one fine and
// one sand size class and the channel sediment arrays set up, for the tests
// of the channel sand transport, the channel sediment step and the bed
// update.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channel/channel_file_support.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/channel_sediment_setup.hpp"
#include "quality/channel_sand_transport.hpp"

namespace sand_test {

using namespace zavro;

constexpr double sand_diameter_mm = 0.5;
constexpr double fine_diameter_mm = 0.01;
constexpr double viscosity = 1e-6;  // m2/s
constexpr double porosity = 0.4;

// An erodible trapezoid link of `beds.size()` input nodes: bottom 2 m, side
// slope 1, MAX_EROSION 0.5 m, DX 100 m.
inline std::string erodible_trapezoid(int link, std::initializer_list<double> beds, const char* type = "TRAPEZOID\nERODE") {
    std::string t = "LINK " + std::to_string(link) + "\n" + type + "\nDX 100\nNODES " + std::to_string(beds.size()) +
                    "\nMANNINGS_N 0.03\n";
    int n = 0;
    for (double bed : beds) {
        t += format_text("NODE %d\nELEV %g\n", ++n, bed);
        if (n == 1) t += "XSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 3\nSIDE_SLOPE 1\nMAX_EROSION 0.5\n";
    }
    return t;
}

// Two erodible trapezoid links in series, link 2 the outlet; computational
// beds 10.15, 10.05 and 9.95, 9.85 m: a uniform slope of 0.001.
inline std::string two_reaches() {
    return channel_test::header + "LINKS 2\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 0 1 1\n" +
           erodible_trapezoid(1, {10.2, 10.1, 10.0}) + erodible_trapezoid(2, {10.0, 9.9, 9.8});
}

// The network of `text` with the sediment classes: class 1 fine, class 2
// sand, both of specific gravity 2.65; arrays set up unless `set_up` is false.
inline std::unique_ptr<run_state> sand_state(const std::string& text, bool set_up = true) {
    channel_test::read_result r = channel_test::read_channel_text(text);
    EXPECT_EQ(r.fatal, 0) << r.out;
    std::unique_ptr<run_state> s = std::move(r.state);
    s->num_sed = 2;
    s->num_fine_classes = 1;
    s->num_sand_classes = 1;
    alloc_int_vector(s->sand, 2, "sand");
    s->sand[2] = 1;
    s->kinematic_viscosity = viscosity;
    s->sed_porosity = porosity;
    s->sediment_mode = 1;
    s->ov_sed = std::make_unique<overland_sediment>();
    overland_sediment& ov = *s->ov_sed;
    alloc_double_vector(ov.part_diam, 2, "part_diam");
    alloc_double_vector(ov.spec_grav, 2, "spec_grav");
    alloc_int_vector(ov.sed_class, 2, "sed_class");
    ov.part_diam[1] = fine_diameter_mm;
    ov.part_diam[2] = sand_diameter_mm;
    ov.spec_grav[1] = ov.spec_grav[2] = 2.65;
    ov.sed_class[1] = 1;
    ov.sed_class[2] = 2;
    alloc_double_vector(s->settling_velocity, 2, "settling_velocity");
    alloc_double_vector(s->sed_mass_per_volume, 2, "sed_mass_per_volume");
    for (int k = 1; k <= 2; ++k) s->sed_mass_per_volume[k] = ov.spec_grav[k] * 998.2 * 1000;  // g/m3
    const int rows = s->maxnodes_plus_one, cols = s->links_plus_one;
    for (matrix1* m : {&s->chan_depth, &s->area, &s->conv, &s->dconv, &s->topw, &s->qlat, &s->area_old})
        alloc_double_matrix_named(rows, cols, *m, "test");
    s->chan_sediment_on = 1;
    if (set_up) {
        alloc_channel_lake_sediment_arrays(*s);
        EXPECT_EQ(error_state.fatal, 0);
    }
    return s;
}

// Link 1 (erodible) drains into link 2, made a lake link (lake 1, level
// 10 m) by hand, which drains into the outlet link 3 (erodible).
inline std::unique_ptr<run_state> lake_state() {
    auto s = sand_state(channel_test::header + "LINKS 3\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 0 1 2\n" +
                            erodible_trapezoid(1, {10.2, 10.1, 10.0}) + erodible_trapezoid(2, {10.0, 9.9, 9.8}) +
                            erodible_trapezoid(3, {9.8, 9.7, 9.6}),
                        false);
    s->ltype[2] = link_lake;
    s->chan_lakes_on = 1;
    s->num_lakes = 1;
    alloc_int_vector(s->lake2link, 3, "lake2link");
    alloc_double_vector(s->lake_elev, 1, "lake_elev");
    alloc_double_vector(s->lake_volume, 1, "lake_volume");
    alloc_double_vector(s->lake_area, 1, "lake_area");
    s->lake2link[2] = 1;
    s->lake_elev[1] = 10.0;
    s->lake_volume[1] = 2000.0;  // m3: the lake 1 m deep over its 2000 m2
    s->lake_area[1] = 2000.0;
    alloc_channel_lake_sediment_arrays(*s);
    EXPECT_EQ(error_state.fatal, 0);
    return s;
}

// Uniform depth `depth` (m) and discharge `q` (m3/s) at every node of every
// channel link.
inline void set_flow(run_state& s, double depth, double q) {
    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.nx[i]; ++j) {
            s.chan_depth[j][i] = depth;
            s.yp[j][i] = s.bel[j][i] + depth;
            s.qp[j][i] = q;
        }
}

// Sand held by the node stores of the network (layer 0), m3.
inline double channel_sand(const run_state& s) {
    double v = 0;
    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.nx[i]; ++j) v += s.ch_sand_vol[j][i][0];
    return v;
}

}  // namespace sand_test
