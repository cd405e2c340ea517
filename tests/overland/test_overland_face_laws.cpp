// The face laws of the explicit passes on a row of cells: Manning's law with
// the diffusive friction slope, the retention test, closed faces, the
// reverse-flow driving depth of each form, the levelling limit of a nearly
// level face, the layered wetland law and the faces at a lake's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "support/test_support.hpp"
#include "test_overland_grid.hpp"

namespace overland_test {
namespace {

double manning(double s, double n, double d) {
    return (s < 0 ? -1.0 : 1.0) * std::sqrt(std::fabs(s)) / n * std::pow(d, 5.0 / 3.0);
}

// One x pass over a row of three 10 m cells on a 0.01 slope (n 0.05); the
// channel-lake form has a lake on cell 3, away from the face 1-2 under test.
struct face_case {
    std::string name;
    face_pass_form form;
    std::function<void(test_grid&)> set_up;
    double expected_q;  // flux of the face 1-2, m2/s
};

TEST(overland_face_laws, flux_of_the_face_one_two) {
    const double S0 = 0.01, n = 0.05, dx = 10.0;
    const std::vector<face_case> cases = {
        {"downhill", face_pass_form::plain, [](test_grid& g) { g.h[1] = 0.10; g.h[2] = 0.04; },
         manning(S0 + 0.06 / dx, n, 0.10)},
        {"retention held back from the driving depth", face_pass_form::plain,
         [](test_grid& g) { g.h[1] = 0.10; g.h[2] = 0.10; g.r[1] = 0.02; }, manning(S0, n, 0.08)},
        {"below its retention depth the owner exchanges nothing", face_pass_form::plain,
         [](test_grid& g) { g.h[1] = 0.01; g.h[2] = 0.50; g.r[1] = 0.02; }, 0.0},
        // A face moves over the pass's 0.1 s at most what brings its two
        // surfaces level: half their difference over a cell's area, the
        // whole difference beside a cell that keeps its level.
        {"a level face flows from the owner at the smallest slope, levelled", face_pass_form::plain,
         [](test_grid& g) { g.sx[1] = 0.0; g.h[1] = 0.05; g.h[2] = 0.05; }, 0.5 * dx * dx * 1e-20 / 0.1},
        {"a nearly level pool moves half its 1 mm difference", face_pass_form::plain,
         [](test_grid& g) { g.sx[1] = 0.0; g.h[1] = 0.501; g.h[2] = 0.5; }, 0.5 * dx * 0.001 / 0.1},
        {"the same beside a head-boundary cell moves its law's flux, below the whole difference",
         face_pass_form::plain,
         [](test_grid& g) {
             g.sx[1] = 0.0;
             g.h[1] = 0.501;
             g.h[2] = 0.5;
             g.boundary = ivec1::zeroed(g.n);
             g.boundary[2] = 2;
         },
         manning(0.001 / dx, n, 0.501)},
        {"a level face in the lake form is levelled alike", face_pass_form::channel_lakes,
         [](test_grid& g) { g.sx[1] = 0.0; g.h[1] = 0.501; g.h[2] = 0.5; }, 0.5 * dx * 0.001 / 0.1},
        {"reverse flow, plain form: neighbour depth above the owner's retention", face_pass_form::plain,
         [](test_grid& g) { g.h[1] = 0.02; g.h[2] = 0.40; g.r[1] = 0.01; g.r[2] = 0.05; },
         manning(S0 - 0.38 / dx, n, 0.40 - 0.01)},
        {"reverse flow, lake form: neighbour depth above its own retention", face_pass_form::channel_lakes,
         [](test_grid& g) { g.h[1] = 0.02; g.h[2] = 0.40; g.r[1] = 0.01; g.r[2] = 0.05; },
         manning(S0 - 0.38 / dx, n, 0.40 - 0.05)},
        {"a dike on the right face closes it", face_pass_form::plain,
         [](test_grid& g) { g.h[1] = 0.10; g.dike = ivec1::zeroed(g.n); g.dike[1] = 2; }, 0.0},
        {"a dike on the bottom face leaves the x face open", face_pass_form::plain,
         [](test_grid& g) { g.h[1] = 0.10; g.dike = ivec1::zeroed(g.n); g.dike[1] = 4; }, manning(S0 + 0.01, n, 0.10)},
    };
    for (const face_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_grid g(1, 3, dx, S0, 0.0, n);
        if (c.form == face_pass_form::channel_lakes) {
            g.add_channel_lakes(1);
            g.lake_of[3] = 1;
            g.lake_elev[1] = g.z[3];
        }
        c.set_up(g);
        prepare_explicit_memory(g.cells(), g.memory);
        const face_pass_result result = overland_face_pass(c.form, face_direction::x, 0.1, g.cells(), g.memory);
        EXPECT_EQ(result.failures, 0);
        EXPECT_NEAR(g.fx[1], c.expected_q, 1e-12 * std::max(1.0, std::fabs(c.expected_q)));
        // Both sides see the same transfer, q x 0.1 s / 10 m. Without lakes
        // the neighbour's side is not stored apart: it is the owner's, negated.
        EXPECT_NEAR(g.memory.owner_change_x[1], -c.expected_q * 0.1 / dx, 1e-15);
        if (c.form == face_pass_form::plain) {
            EXPECT_TRUE(g.memory.neighbour_change_x.empty());
        } else {
            EXPECT_NEAR(g.memory.neighbour_change_x[1], c.expected_q * 0.1 / dx, 1e-15);
        }
    }
}

// Wetland cells: layer depth D 0.1 m, layer conductivity K 0.002 m/s, blend
// depth B 0.05 m, linear coefficient A 0.01 m/s, surface roughness N 0.1.
TEST(overland_face_laws, wetland_layer_blend_and_surface) {
    const double dx = 10.0, S0 = 0.0;
    const double D = 0.1, K = 0.002, B = 0.05, A = 0.01, N = 0.1;
    struct wet_case {
        std::string name;
        bool j_wetland;
        double h1, h2;
        double r2;  // retention depth of cell 2, m
        double expected_q;
    };
    auto slope = [&](double h1, double h2) { return S0 - (h2 - h1) / dx + 1e-30; };
    auto surface = [&](double s, double d) {
        const double m = manning(s, N, d);
        return d > B ? m : (1 - d / B) * d * s * A + m * d / B;
    };
    const std::vector<wet_case> cases = {
        {"both below the layer: layer law with the upstream depth", true, 0.08, 0.02, 0.0,
         slope(0.08, 0.02) * 0.08 * K},
        {"reverse, below the layer, from a wetland", true, 0.02, 0.08, 0.0, slope(0.02, 0.08) * 0.08 * K},
        {"reverse from a cell outside the wetland below its retention moves nothing", false, 0.02, 0.08, 0.1, 0.0},
        {"above the layer by less than B: blended", true, 0.13, 0.11, 0.0,
         slope(0.13, 0.11) * D * K + surface(slope(0.13, 0.11), 0.03)},
        {"above the layer by more than B: Manning only", true, 0.30, 0.11, 0.0,
         slope(0.30, 0.11) * D * K + manning(slope(0.30, 0.11), N, 0.20)},
        {"into a cell outside the wetland: neighbour's roughness", false, 0.30, 0.0, 0.0,
         std::pow(0.20, 5.0 / 3.0) * std::sqrt(slope(0.30, 0.0)) / 0.04},
    };
    for (const wet_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_grid g(1, 2, dx, S0, 0.0, 0.04);
        g.wetlands.resize(2);
        g.wetlands[1].layer_depth = D;
        g.wetlands[1].layer_conductivity = K;
        g.wetlands[1].blend_depth = B;
        g.wetlands[1].linear_coefficient = A;
        g.wetlands[1].surface_roughness = N;
        g.wetland_of = ivec1::zeroed(2);
        g.wetland_of[1] = 1;
        g.wetland_of[2] = c.j_wetland ? 1 : 0;
        g.h[1] = c.h1;
        g.h[2] = c.h2;
        g.r[2] = c.r2;
        prepare_explicit_memory(g.cells(), g.memory);
        overland_face_pass(face_pass_form::plain, face_direction::x, 1.0, g.cells(), g.memory);
        EXPECT_NEAR(g.fx[1], c.expected_q, 1e-15);
    }
}

// Faces at a lake's edge on a row of three 10 m cells (ground 100, 99.9, 99.8 m;
// n 0.05 on cells 1 and 3, 0.08 on cell 2; cell 2 holds 0.1 m above a 0.02 m
// retention). The lake is on cell 3 (cell-to-lake face 2-3) or on cell 1
// (lake-to-cell face 1-2); only the cell outside the lake changes, by q dt / dx.
TEST(overland_face_laws, lake_edge_faces) {
    const double dx = 10.0, dt = 0.1;
    const double D = 0.2, K = 0.002, N = 0.1;  // wetland layer depth m, conductivity m/s, surface roughness
    struct lake_case {
        std::string name;
        face_pass_form form;
        bool lake_downstream;  // the lake on cell 3 (else on cell 1)
        double level;          // the lake's water surface, m
        double h2;             // depth of cell 2, m
        bool wetland;          // cell 2 is a wetland cell
        double expected_q;     // m2/s, positive from the face's owner
        double initial = 0.0;  // the overland lake's initial level, m
    };
    const std::vector<lake_case> cases = {
        // s = (99.9 + 0.1 - 99.85) / 10 = 0.015; d = h - r.
        {"cell to channel lake, downhill", face_pass_form::channel_lakes, true, 99.85, 0.1, false,
         manning(0.015, 0.08, 0.08)},
        // s = (100.0 - 100.2) / 10 = -0.02; the lake drives with its depth over the cell's ground, 0.3 m.
        {"channel lake back onto the cell", face_pass_form::channel_lakes, true, 100.2, 0.1, false,
         manning(-0.02, 0.08, 0.3)},
        {"cell to overland lake, downhill", face_pass_form::overland_lakes, true, 99.85, 0.1, false,
         manning(0.015 + 1e-20, 0.08, 0.08)},
        // An overland lake drives onto a cell with its level over the crest,
        // the higher ground of the two cells (99.9 m): 0.3 m.
        {"overland lake back onto the cell", face_pass_form::overland_lakes, true, 100.2, 0.1, false,
         manning(-0.02 + 1e-20, 0.08, 0.3)},
        // s = (100.2 - 100.0) / 10 = 0.02 with the receiving cell's roughness.
        {"channel lake spills onto a cell", face_pass_form::channel_lakes, false, 100.2, 0.1, false,
         manning(0.02, 0.08, 0.3)},
        {"channel lake spills onto a dry cell", face_pass_form::channel_lakes, false, 100.2, 0.0, false,
         manning(0.03, 0.08, 0.3)},
        // s = (99.95 - 100.0) / 10 = -0.005; the cell drains into the lake with h - r.
        {"cell drains into a channel lake upstream", face_pass_form::channel_lakes, false, 99.95, 0.1, false,
         manning(-0.005, 0.08, 0.08)},
        // The crest is the lake cell's ground, 100 m: 0.2 m, wet or dry below.
        {"overland lake spills onto a wet cell", face_pass_form::overland_lakes, false, 100.2, 0.1, false,
         manning(0.02 + 1e-20, 0.08, 0.2)},
        {"overland lake spills onto a dry cell", face_pass_form::overland_lakes, false, 100.2, 0.0, false,
         manning(0.03 + 1e-20, 0.08, 0.2)},
        // Its initial level, 100.15 m, stands above both grounds: 0.05 m over it.
        {"overland lake spills over its initial level", face_pass_form::overland_lakes, false, 100.2, 0.0, false,
         manning(0.03 + 1e-20, 0.08, 0.05), 100.15},
        {"overland lake at its initial level spills nothing", face_pass_form::overland_lakes, false, 100.2, 0.0,
         false, 0.0, 100.2},
        // Wetland cell 2 below its layer: the layer law s h K.
        {"wetland cell to channel lake", face_pass_form::channel_lakes, true, 99.85, 0.1, true, 0.015 * 0.1 * K},
        // Wetland cell 2, 0.1 m above its layer (above B): layer flow plus Manning with the wetland's roughness.
        {"channel lake onto a wetland cell", face_pass_form::channel_lakes, false, 100.5, 0.3, true,
         0.03 * D * K + manning(0.03, N, 0.1)},
    };
    for (const lake_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_grid g(1, 3, dx, 0.01, 0.0, 0.05);
        g.rough[2] = 0.08;
        g.h[2] = c.h2;
        g.r[2] = 0.02;
        const int lake_cell = c.lake_downstream ? 3 : 1;
        if (c.form == face_pass_form::channel_lakes) {
            g.add_channel_lakes(1);
            g.lake_of[lake_cell] = 1;
            g.lake_elev[1] = c.level;
        } else {
            g.oland_lake = ivec1::zeroed(3);
            g.oland_lake[lake_cell] = 1;
            g.overland_lakes.resize(2);
            g.overland_lakes[1].water_surface_elevation = c.level;
            g.overland_lakes[1].initial_water_surface_elevation = c.initial;
        }
        if (c.wetland) {
            g.wetlands.resize(2);
            g.wetlands[1].layer_depth = D;
            g.wetlands[1].layer_conductivity = K;
            g.wetlands[1].blend_depth = 0.05;
            g.wetlands[1].linear_coefficient = 0.01;
            g.wetlands[1].surface_roughness = N;
            g.wetland_of = ivec1::zeroed(3);
            g.wetland_of[2] = 1;
        }
        prepare_explicit_memory(g.cells(), g.memory);
        overland_face_pass(c.form, face_direction::x, dt, g.cells(), g.memory);
        const int owner = c.lake_downstream ? 2 : 1;
        EXPECT_NEAR(g.fx[owner], c.expected_q, 1e-12 * std::max(1.0, std::fabs(c.expected_q)));
        const double delta = c.expected_q * dt / dx;
        if (c.lake_downstream) {
            EXPECT_NEAR(g.memory.owner_change_x[2], -delta, 1e-15);
            EXPECT_EQ(g.memory.neighbour_change_x[2], 0.0);
        } else {
            EXPECT_EQ(g.memory.owner_change_x[1], 0.0);
            EXPECT_NEAR(g.memory.neighbour_change_x[1], delta, 1e-15);
        }
    }
}

// A face that moves 0.06 m or more in one sub-step fails the celerity check;
// the plain form reports it on the console even when quiet.
TEST(overland_face_laws, the_celerity_check_fails_at_six_centimetres) {
    test_grid g(1, 2, 10.0, 0.01, 0.0, 0.05);
    g.h[1] = 0.2;
    g.quiet = 1;
    prepare_explicit_memory(g.cells(), g.memory);
    overland_face_pass(face_pass_form::plain, face_direction::x, 1.0, g.cells(), g.memory);
    const double q = g.fx[1];
    const double exact = 0.06 * 10.0 / q;  // the sub-step that moves exactly 0.06 m
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const face_pass_result at = overland_face_pass(face_pass_form::plain, face_direction::x, exact * (1 + 1e-12),
                                                   g.cells(), g.memory);
    const face_pass_result below = overland_face_pass(face_pass_form::plain, face_direction::x, exact * 0.999,
                                                      g.cells(), g.memory);
    const std::string printed = out.finish();
    EXPECT_EQ(at.failures, 1);
    EXPECT_EQ(below.failures, 0);
    EXPECT_NE(printed.find("need to split...(x-dir) curr_du=0.06"), std::string::npos) << printed;
}

}  // namespace
}  // namespace overland_test
