// The infiltration moisture rebuilt from the soil-moisture accounting: the
// moisture the next storm's Green-Ampt front starts from after the soil has
// dried between storms.
#include <gtest/gtest.h>

#include "core/state/run_state.hpp"
#include "simulation/soil_moisture_rebuild.hpp"
#include "precip_test_grid.hpp"

namespace {

using namespace zavro;

// Redistribution: the top layer's water (cm) over the part of the column it
// fills, the porosity when the table is at the surface, and a value outside
// (residual, porosity) put 0.01 inside.
TEST(SoilMoistureRebuild, redistribution_moisture_is_the_top_layer_water_over_its_column) {
    struct row {
        double unsat_cm, top_water_cm, expected;
    };
    const row rows[] = {
        {60.0, 2.5, 0.25},   // column deeper than the 10 cm top layer
        {4.0, 1.2, 0.30},    // column of 4 cm, within the top layer
        {0.0, 0.0, 0.45},    // table at the surface: saturated
        {60.0, 0.3, 0.06},   // 0.03, drier than the residual 0.05: put at 0.06
        {60.0, 5.0, 0.44},   // wetter than the porosity 0.45 -> 0.44
    };
    auto s = precip_test::small_watershed(1, 1);
    s->quiet = s->super_quiet = 1;
    s->top_layer_depth = 10.0;
    s->unsat_depth = vec1::zeroed(1);
    s->top_layer_water = vec1::zeroed(1);
    s->porosity = vec1::zeroed(1);
    s->residual_sat = vec1::zeroed(1);
    s->porosity[1] = 0.45;
    s->residual_sat[1] = 0.05;
    for (const row& r : rows) {
        s->unsat_depth[1] = r.unsat_cm;
        s->top_layer_water[1] = r.top_water_cm;
        EXPECT_NEAR(redist_moisture_from_accounting(*s, 1), r.expected, 1e-12) << r.unsat_cm << " " << r.top_water_cm;
    }
}

// Layered soil: layers of 10 and 20 cm. A column ending exactly at the foot
// of the first layer leaves the second saturated (no division by its empty
// part); with the clamp every layer stays within its residual and saturated
// contents.
TEST(SoilMoistureRebuild, layered_contents_follow_the_column_and_clamp_to_the_soil) {
    auto s = precip_test::small_watershed(1, 1);
    s->soiltype = ivec1::zeroed(1);
    s->soiltype[1] = 3;
    soil_layer_record& soil = s->soil_layer_block[3];
    soil.thickness[0] = 10.0, soil.thickness[1] = 20.0;
    soil.THETAS[0] = 0.40, soil.THETAS[1] = 0.35, soil.THETAS[2] = 0.30;
    soil.THETAR[0] = 0.05, soil.THETAR[1] = 0.04, soil.THETAR[2] = 0.03;
    s->unsat_depth = vec1::zeroed(1);
    s->top_layer_water = vec1::zeroed(1);
    s->second_layer_water = vec1::zeroed(1);
    s->THETA_ML = matrix1::uninitialised(1, 3);  // every value is written

    struct row {
        double unsat_cm, top_cm, second_cm;
        bool clamp;
        double l1, l2, l3;
    };
    const row rows[] = {
        {0.0, 0.0, 0.0, true, 0.40, 0.35, 0.30},      // table at the surface
        {5.0, 1.0, 0.0, true, 0.20, 0.35, 0.30},      // within layer 1
        {10.0, 2.0, 0.0, true, 0.20, 0.35, 0.30},     // exactly layer 1
        {25.0, 2.0, 3.0, true, 0.20, 0.20, 0.30},     // into layer 2
        {50.0, 2.0, 4.0, true, 0.20, 0.20, 0.20},     // below layer 2: layer 3 as layer 2
        {50.0, 0.1, 9.0, true, 0.05, 0.35, 0.30},     // each clamped to its own layer
        {50.0, 0.1, 9.0, false, 0.01, 0.45, 0.45},    // not clamped
    };
    for (const row& r : rows) {
        s->unsat_depth[1] = r.unsat_cm;
        s->top_layer_water[1] = r.top_cm;
        s->second_layer_water[1] = r.second_cm;
        layered_moisture_from_accounting(*s, 1, r.clamp);
        EXPECT_NEAR(s->THETA_ML[1][1], r.l1, 1e-12) << r.unsat_cm;
        EXPECT_NEAR(s->THETA_ML[1][2], r.l2, 1e-12) << r.unsat_cm;
        EXPECT_NEAR(s->THETA_ML[1][3], r.l3, 1e-12) << r.unsat_cm;
    }
}

}  // namespace
