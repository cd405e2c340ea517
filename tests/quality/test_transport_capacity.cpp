// Sediment transport capacity, median grain size, the viscosity of water and
// the settling velocities of the size classes.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/one_based.hpp"
#include "quality/transport_capacity.hpp"

using namespace zavro;

namespace {

// One cell of three classes (2 um clay, 30 um silt, 0.5 mm sand, all of
// specific gravity 2.65) whose pools are empty: its material is the parent
// soil with the given class fractions.
struct one_cell {
    vec1 part_diam = vec1::zeroed(3), spec_grav = vec1::zeroed(3);
    cube1 vol_sed, sed_fract;
    one_cell(double clay, double silt, double sand) {
        alloc_double_cube_named(1, 3, 4, vol_sed, "vol_sed");
        alloc_double_cube_named(1, 3, 4, sed_fract, "sed_fract");
        const double diameters[] = {0.002, 0.03, 0.5};
        const double fractions[] = {clay, silt, sand};
        for (int c = 1; c <= 3; ++c) {
            part_diam[c] = diameters[c - 1];
            spec_grav[c] = 2.65;
            sed_fract[1][c][1] = fractions[c - 1];
        }
    }
    double capacity(int formula, double S, double h, double q) {
        const double dt = 10, dx = 10, K = 0.5;
        return sediment_transport_capacity(formula, 1, S, h, q, dt, dx, sed_fract, part_diam, spec_grav, K, 3,
                                           dt * dx / 2645.23, vol_sed);
    }
    double d50() { return sediment_median_size(1, 3, part_diam, vol_sed, sed_fract); }
};

}  // namespace

// Every formula at two flow states (S, h, q) = (0.01, 0.01 m, 0.002 m2/s) and
// (0.05, 0.02 m, 0.01 m2/s), for a coarse soil (d50 162.3 um) and a fine one
// (d50 19.1 um), dt = dx = 10, K = 0.5; the values were worked out by hand
// from the formulas, apart from this code.
TEST(transport_capacity, each_formula_matches_its_hand_computation) {
    struct expected {
        int formula;
        double coarse_low, coarse_high, fine_low, fine_high;  // m3 per step
    };
    const expected cases[] = {
        {1, 0.0013752200271025454, 0.2718017230951582, 0.0036378048812439694, 0.7189843192505803},
        {2, 0.004799008591367328, 1.8557898388805196, 0.004799008591367328, 1.8557898388805196},
        {3, 2.5422271501331557e-06, 0.0017628334642384954, 1.124487754655123e-05, 0.000522706559607751},
        {4, 0.00010443505558049053, 0.48802135337205277, 0.00011886480047153472, 0.01837499879455024},
        {5, 0.00020127133701178395, 0.7879302132153873, 9.969412235330267e-05, 0.012461765294162836},
        {6, 0.0006061318835849802, 0.5949878240927362, 0.0006437080250820896, 0.06295056591833721},
    };
    one_cell coarse(0.2, 0.5, 0.3), fine(0.6, 0.3, 0.1);
    for (const expected& e : cases) {
        SCOPED_TRACE(e.formula);
        EXPECT_NEAR(coarse.capacity(e.formula, 0.01, 0.01, 0.002), e.coarse_low, 1e-6 * e.coarse_low);
        EXPECT_NEAR(coarse.capacity(e.formula, 0.05, 0.02, 0.01), e.coarse_high, 1e-6 * e.coarse_high);
        EXPECT_NEAR(fine.capacity(e.formula, 0.01, 0.01, 0.002), e.fine_low, 1e-6 * e.fine_low);
        EXPECT_NEAR(fine.capacity(e.formula, 0.05, 0.02, 0.01), e.fine_high, 1e-6 * e.fine_high);
        // No depth or no flow carries nothing.
        EXPECT_EQ(coarse.capacity(e.formula, 0.01, 0.0, 0.002), 0.0);
        EXPECT_EQ(coarse.capacity(e.formula, 0.01, 0.01, 0.0), 0.0);
    }
    // Below its threshold shear velocity (here 0.31 cm/s) formula 6 carries
    // exactly nothing; a number outside 1..6 (refused at set-up) carries nothing.
    EXPECT_EQ(coarse.capacity(6, 0.001, 0.001, 0.002), 0.0);
    for (int unknown : {0, 7, 9}) EXPECT_EQ(coarse.capacity(unknown, 0.05, 0.02, 0.01), 0.0) << unknown;
}

// A cell asked for the capacity of several flows takes its material term
// once and each flow's capacity from it: every formula gives the same bits
// as the capacity asked whole, from the soil and from a suspended pool, with
// the class constants from a table, from part of one, or computed.
TEST(transport_capacity, material_term_once_gives_the_whole_capacity_to_the_bit) {
    const double dt = 10, dx = 30, K = 0.7, F = dt * dx / 2645.23;
    for (const bool suspended : {false, true}) {
        for (int formula = 0; formula <= 7; ++formula) {
            SCOPED_TRACE(testing::Message() << "formula " << formula << (suspended ? " suspended" : " soil"));
            one_cell whole(0.2, 0.5, 0.3), split(0.2, 0.5, 0.3);
            if (suspended)
                for (one_cell* cell : {&whole, &split}) {
                    cell->vol_sed[1][1][2] = 0.7;
                    cell->vol_sed[1][2][2] = 0.2;
                    cell->vol_sed[1][3][2] = 0.1;
                }
            double weight[4] = {};
            for (int c = 1; c <= 3; ++c) weight[c] = capacity_class_weight(split.spec_grav[c], split.part_diam[c]);
            for (int weighted : {0, 2, 3}) {
                const double material = capacity_material(formula, 1, 3, split.part_diam, split.spec_grav,
                                                          split.vol_sed, split.sed_fract, weight, weighted);
                for (const double S : {0.003, 0.05})
                    for (const double q : {0.0, 0.002, 0.04}) {
                        const double h = 0.015;
                        const double expected = sediment_transport_capacity(
                            formula, 1, S, h, q, dt, dx, whole.sed_fract, whole.part_diam, whole.spec_grav, K, 3, F,
                            whole.vol_sed);
                        EXPECT_EQ(capacity_of_flow(formula, material, S, h, q, dt, dx, K, F), expected)
                            << "S " << S << " q " << q << " weighted " << weighted;
                    }
            }
            // The work fractions and the pool's sum are written alike.
            for (int c = 0; c <= 3; ++c)
                for (int slot = 1; slot <= 4; ++slot) {
                    EXPECT_EQ(split.sed_fract[1][c][slot], whole.sed_fract[1][c][slot]);
                    EXPECT_EQ(split.vol_sed[1][c][slot], whole.vol_sed[1][c][slot]);
                }
        }
    }
}

TEST(transport_capacity, median_size_of_the_pool_that_holds_the_material) {
    // Interpolated in log diameter between silt and sand: 0.5 x 0.06^0.4 mm.
    one_cell coarse(0.2, 0.5, 0.3);
    EXPECT_NEAR(coarse.d50(), 162.26711115996042, 1e-9);
    // Half of the soil coarser than the sand size: exactly the sand's.
    EXPECT_NEAR(one_cell(0.2, 0.3, 0.5).d50(), 500.0, 1e-9);
    // Suspended sediment, when there is some, decides; then the deposit.
    // Deposited clay only: the walk reaches half at the clay, between clay and
    // silt, at the geometric mean sqrt(2 x 30) um.
    coarse.vol_sed[1][1][3] = 2.0;
    EXPECT_NEAR(coarse.d50(), std::sqrt(2.0 * 30.0), 1e-9);
    EXPECT_DOUBLE_EQ(coarse.sed_fract[1][1][3], 1.0);
    EXPECT_DOUBLE_EQ(coarse.vol_sed[1][0][3], 2.0);
    coarse.vol_sed[1][2][2] = 1.0;  // suspended silt
    coarse.vol_sed[1][3][2] = 3.0;  // suspended sand
    EXPECT_NEAR(coarse.d50(), 500.0, 1e-12);
    EXPECT_DOUBLE_EQ(coarse.sed_fract[1][3][2], 0.75);

    // A single class is its own median.
    vec1 diam = vec1::zeroed(1);
    diam[1] = 0.25;
    cube1 vol, fract;
    alloc_double_cube_named(1, 1, 4, vol, "vol_sed");
    alloc_double_cube_named(1, 1, 4, fract, "sed_fract");
    fract[1][1][1] = 1.0;
    EXPECT_NEAR(sediment_median_size(1, 1, diam, vol, fract), 250.0, 1e-12);
}

// A median size of exactly 122 um takes the coarse branch of formula 3 (a
// single class of 0.122 mm is its own median).
TEST(transport_capacity, a_median_of_122_um_takes_the_coarse_branch) {
    vec1 diam = vec1::zeroed(1), grav = vec1::zeroed(1);
    diam[1] = 0.122;
    grav[1] = 2.65;
    cube1 vol, fract;
    alloc_double_cube_named(1, 1, 4, vol, "vol_sed");
    alloc_double_cube_named(1, 1, 4, fract, "sed_fract");
    fract[1][1][1] = 1.0;
    ASSERT_EQ(sediment_median_size(1, 1, diam, vol, fract), 122.0);
    const double F = 10.0 * 10.0 / 2645.23;
    const double P = 0.5 * 0.05 * 100.0;  // V S x 100
    const double coarse = 0.316227766 * std::pow(P, 2.59) * std::pow(122.0, -0.39) / 10.0 * F;
    EXPECT_NEAR(sediment_transport_capacity(3, 1, 0.05, 0.02, 0.01, 10, 10, fract, diam, grav, 1.0, 1, F, vol),
                coarse, 1e-9 * coarse);
}

// Water at 20 deg C has a kinematic viscosity of 1.0e-6 m2/s (tables give
// 1.004e-6), at 0 deg C 1.79e-6.
TEST(settling_velocity, viscosity_of_water) {
    EXPECT_NEAR(water_kinematic_viscosity(20.0), 1.0e-6, 0.01e-6);
    EXPECT_NEAR(water_kinematic_viscosity(0.0), 1.79e-6, 0.02e-6);
}

// Stokes' law w = (G - 1) g d^2 / (18 nu) up to 0.1 mm; above it the drag law
// w = (sqrt(1 + 0.0139 D*^3) - 1) 8 nu / d, D* = ((G - 1) g / nu^2)^(1/3) d,
// worked by hand for a 0.5 mm quartz grain in water of 1e-6 m2/s: 7.04 cm/s.
TEST(settling_velocity, stokes_law_for_fine_grains_and_the_drag_law_above) {
    const double nu = 1.0e-6, G = 2.65, g = 9.81;
    for (double d : {2e-6, 3e-5, 1e-4}) {
        const double stokes = (G - 1) * g * d * d / (18 * nu);
        EXPECT_NEAR(sediment_settling_velocity(d, G, nu), stokes, 1e-12 * stokes) << d;
    }
    const double d = 5e-4;
    const double D_star = std::cbrt((G - 1) * g / (nu * nu)) * d;
    const double by_hand = (std::sqrt(1 + 0.0139 * D_star * D_star * D_star) - 1) * 8 * nu / d;
    EXPECT_NEAR(sediment_settling_velocity(d, G, nu), by_hand, 1e-5 * by_hand);  // D* takes the power 0.3333333
    EXPECT_NEAR(by_hand, 0.0704, 0.0005);
    // Just above 0.1 mm the drag law, a few per cent below Stokes.
    const double above = sediment_settling_velocity(1.000001e-4, G, nu);
    EXPECT_LT(above, sediment_settling_velocity(1e-4, G, nu));
    EXPECT_GT(above, 0.9 * sediment_settling_velocity(1e-4, G, nu));
}
