// Three-layer Green-Ampt: a soil of three equal layers infiltrates as plain
// Green-Ampt does; the wetting front's layer sets the head, the deficit and
// the series conductivity; dry, lake and boundary cells and the degenerate
// layer contents.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "overland/soil_layer_record.hpp"
#include "overland/green_ampt.hpp"
#include "overland/green_ampt_cells.hpp"

namespace {

using namespace zavro;

// Cells 1..n of one soil type (1), 10 m wide, with their layer contents.
struct layered_cells {
    int n;
    std::vector<double> depth, infiltrated, rate, reduction, wetdep;
    std::vector<int> soiltype, lake, boundary;
    std::vector<double> theta_block;     // (n + 1) x 4 contents
    std::vector<double*> theta_rows;     // row table
    std::vector<soil_layer_record> soils = std::vector<soil_layer_record>(2);
    layered_soil_cells cells;
    double gain = 0;

    explicit layered_cells(int count, const soil_layer_record& soil)
        : n(count), depth(n + 1), infiltrated(n + 1), rate(n + 1, -1.0), reduction(n + 1, 1.0), wetdep(n + 1),
          soiltype(n + 1, 1), lake(n + 1), boundary(n + 1), theta_block(4 * (n + 1)), theta_rows(n + 1) {
        soils[1] = soil;
        for (int c = 0; c <= n; ++c) {
            theta_rows[c] = theta_block.data() + 4 * c;
            for (int k = 1; k <= 3; ++k) theta_rows[c][k] = soil.THETA[k - 1];
        }
        cells.num_cells = n;
        cells.gridsize = 10.0;
        cells.overland_depth = depth.data();
        cells.infiltration_depth = infiltrated.data();
        cells.infiltration_rate = rate.data();
        cells.soiltype = soiltype.data();
        cells.soil_layer_block = soils.data();
        cells.THETA_ML = theta_rows.data();
        cells.wetdep = wetdep.data();
        cells.lake_mask = lake.data();
        cells.boundary_type = boundary.data();
    }
    void step(double dt) { infiltrate_green_ampt_multilayer(cells, dt, gain); }
};

// Ks 0.36 cm/h (1e-6 m/s), head 11 cm, porosity 0.45, initial content 0.15,
// layers 1 and 2 of 3 cm each: a 0.3 deficit everywhere.
soil_layer_record uniform_soil() {
    soil_layer_record soil;
    for (int k = 0; k < 3; ++k) {
        soil.KS[k] = 0.36;
        soil.mlga_hc[k] = 11.0;
        soil.THETAS[k] = 0.45;
        soil.THETA[k] = 0.15;
    }
    soil.thickness[0] = soil.thickness[1] = 3.0;
    return soil;
}

// Rain of 1e-5 m/s for two hours: the front passes both layer boundaries
// (F of about 3 cm fills 10 cm of soil), and at every step the infiltrated
// depth and the rate match plain Green-Ampt with the same soil in m and m/s.
TEST(MultilayerGreenAmpt, three_equal_layers_infiltrate_as_plain_green_ampt) {
    layered_cells layered(1, uniform_soil());
    double depth[2] = {0, 0}, infiltrated[2] = {0, 0}, rate[2] = {0, 0}, k[2] = {0, 1e-6}, drive[2] = {0, 0.033};
    green_ampt_cells plain = zavro_test::green_ampt_cells_over(1, 10.0, depth, infiltrated, rate, k);
    double plain_gain = 0;

    const double dt = 60.0, i = 1e-5;
    for (int step = 1; step <= 120; ++step) {
        layered.depth[1] += i * dt;
        depth[1] += i * dt;
        const double f_before = 100.0 * layered.infiltrated[1], front_before = layered.wetdep[1];  // cm
        const double h = 100.0 * layered.depth[1];                                                // cm
        layered.step(dt);
        infiltrate_green_ampt(plain, drive, dt, plain_gain);
        ASSERT_NEAR(layered.infiltrated[1], infiltrated[1], 1e-12 * infiltrated[1]) << "step " << step;
        ASSERT_NEAR(layered.depth[1] + layered.infiltrated[1], i * dt * step, 1e-14) << "step " << step;
        ASSERT_NEAR(layered.rate[1], rate[1], 1e-9) << "step " << step;
        // Equal deficits: water that all enters moves the front by h / 0.3; under
        // ponding the front goes where the interval's Green-Ampt depth fills
        // the deficit.
        const double expected_front = layered.depth[1] > 0
                                          ? green_ampt_depth(f_before, 3.3, 0.36 * dt / 3600.0, 0.1) / 0.3
                                          : front_before + h / 0.3;
        ASSERT_NEAR(layered.wetdep[1], expected_front, 1e-9) << "step " << step;
    }
    EXPECT_GT(layered.wetdep[1], 6.0) << "the front reached layer 3";
    EXPECT_GT(layered.depth[1], 0.0) << "the cell ponded";
}

// One ponded step of 600 s (1/6 h) from a front in each layer. Layers:
// Ks 1, 0.1, 0.5 cm/h; heads 10, 20, 30 cm; deficits 0.3, 0.2, 0.1;
// thicknesses 10 and 20 cm. By hand:
//   layer 1 (F 1.5 cm, front 5 cm):  Keff 1,                          psi 10, deficit 0.3
//   layer 2 (F 4 cm, front 15 cm):   L2 = (4 - 3)/0.2 = 5 cm,  Keff = 15/(10 + 50) = 0.25;     psi 20, 0.2
//   layer 3 (F 7.5 cm, front 31 cm): L3 = (7.5 - 3 - 4)/0.1 = 5 cm,
//                                    Keff = 35/(10 + 200 + 10) = 35/220;                        psi 30, 0.1
TEST(MultilayerGreenAmpt, the_fronts_layer_sets_head_deficit_and_series_conductivity) {
    soil_layer_record soil;
    const double ks[3] = {1.0, 0.1, 0.5}, head[3] = {10, 20, 30}, porosity[3] = {0.45, 0.4, 0.35},
                 initial[3] = {0.15, 0.2, 0.25};
    for (int k = 0; k < 3; ++k) {
        soil.KS[k] = ks[k];
        soil.mlga_hc[k] = head[k];
        soil.THETAS[k] = porosity[k];
        soil.THETA[k] = initial[k];
    }
    soil.thickness[0] = 10.0;
    soil.thickness[1] = 20.0;

    struct front_case {
        const char* layer;
        double f_cm, front_cm;
        double keff, psi, deficit;
    } cases[] = {
        {"layer 1", 1.5, 5.0, 1.0, 10.0, 0.3},
        {"layer 2", 4.0, 15.0, 0.25, 20.0, 0.2},
        {"layer 3", 7.5, 31.0, 35.0 / 220.0, 30.0, 0.1},
    };
    const double dt = 600.0, dt_h = dt / 3600.0;
    for (const front_case& c : cases) {
        SCOPED_TRACE(c.layer);
        layered_cells layered(1, soil);
        layered.depth[1] = 0.05;
        layered.infiltrated[1] = c.f_cm / 100.0;
        layered.wetdep[1] = c.front_cm;
        layered.step(dt);

        const double s = c.psi * c.deficit;
        const double f_end = green_ampt_depth(c.f_cm, s, c.keff * dt_h, 0.1);
        const double capacity = c.keff * (1.0 + s / f_end);  // cm/h
        EXPECT_NEAR(layered.rate[1], capacity, 1e-12);
        EXPECT_NEAR(layered.infiltrated[1], (c.f_cm + capacity * dt_h) / 100.0, 1e-15);
        EXPECT_NEAR(layered.depth[1], 0.05 - capacity * dt_h / 100.0, 1e-15);
        // The front stands where the new depth fills the deficits layer by layer.
        const double filled_12 = 10.0 * 0.3 + 20.0 * 0.2;
        const double expected_front = f_end <= 3.0        ? f_end / 0.3
                                      : f_end <= filled_12 ? 10.0 + (f_end - 3.0) / 0.2
                                                           : 30.0 + (f_end - filled_12) / 0.1;
        EXPECT_NEAR(layered.wetdep[1], expected_front, 1e-9);
    }
}

TEST(MultilayerGreenAmpt, cells_that_keep_their_water_or_take_it_all) {
    const double dt = 600.0;
    struct cell_case {
        const char* what;
        double depth, reduction;
        int lake, boundary;
        double theta_layer_1;  // content of layer 1 (porosity 0.45)
    } cases[] = {
        {"dry cell keeps its film", 1e-17, 1.0, 0, 0, 0.15},
        {"channel-lake cell", 0.05, 1.0, 1, 0, 0.15},
        {"little water: all of it enters", 1e-5, 1.0, 0, 0, 0.15},
        {"head boundary cell keeps its depth", 0.05, 1.0, 0, 3, 0.15},
        {"area reduction of 1 or more is ignored", 0.05, 2.0, 0, 0, 0.15},
        {"area reduction below 1 applies", 0.05, 0.5, 0, 0, 0.15},
        {"saturated top layer: 0.01 of the porosity", 0.05, 1.0, 0, 0, 0.45},
        {"wetter than saturated: 0.01 of the porosity", 0.05, 1.0, 0, 0, 0.5},
    };
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.what);
        layered_cells layered(1, uniform_soil());
        layered.depth[1] = c.depth;
        layered.reduction[1] = c.reduction;
        layered.cells.area_reduction = layered.reduction.data();
        layered.lake[1] = c.lake;
        layered.boundary[1] = c.boundary;
        layered.theta_rows[1][1] = c.theta_layer_1;
        layered.step(dt);

        const double deficit = c.theta_layer_1 < 0.45 ? 0.45 - c.theta_layer_1 : 0.0045;
        const double s = 11.0 * deficit;
        const double f_end = green_ampt_depth(0.0, s, 0.36 * dt / 3600.0, 0.1);
        const double capacity = 0.36 * (1.0 + s / f_end) * (c.reduction < 1 ? c.reduction : 1.0);  // cm/h
        const double potential = capacity * dt / 3600.0 / 100.0;                                 // m

        ASSERT_TRUE(std::isfinite(layered.rate[1]) && std::isfinite(layered.wetdep[1]));
        if (c.depth < 1e-16) {
            EXPECT_EQ(layered.depth[1], c.depth);
            EXPECT_EQ(layered.rate[1], 0.0);
            continue;
        }
        if (c.lake) {
            EXPECT_EQ(layered.depth[1], c.depth);
            EXPECT_EQ(layered.rate[1], -1.0);
            EXPECT_EQ(layered.infiltrated[1], 0.0);
            continue;
        }
        const double entering = std::min(c.depth, potential);
        EXPECT_NEAR(layered.infiltrated[1], entering, 1e-15);
        EXPECT_NEAR(layered.depth[1], c.boundary ? c.depth : c.depth - entering, 1e-15);
        EXPECT_NEAR(layered.gain, c.boundary ? entering * 100.0 : 0.0, 1e-12);
        EXPECT_NEAR(layered.rate[1], entering == c.depth ? c.depth * 100.0 / (dt / 3600.0) : capacity, 1e-9);
        // What entered moves the front through the layer's deficit.
        if (entering == c.depth) {
            EXPECT_NEAR(layered.wetdep[1], 100.0 * entering / deficit, 1e-9);
        }
    }
}

}  // namespace
