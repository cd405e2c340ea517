// Water contents of the constituent soil layers from the layer waters and the
// water table (values worked by hand), the warning for a content above 1, the
// refused layer counts and depths, and the layered-soil distribution with its
// saturated contents, kept apart from the Richards column contents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "overland/soil_layer_moisture.hpp"

namespace {

using namespace zavro;

constexpr double ground = 50.0;

// One cell: mixing layer 5 cm, top layer 20 cm, soil moisture 60 cm; porosity 0.4;
// constituent layers 0.05, 0.15 and 0.40 m.
struct layer_cell {
    std::vector<double> top{0, 6.0}, lower{0, 10.0}, porosity{0, 0.4}, surface{0, 0.22}, elevation{0, ground},
        elevgw{0, ground}, dz{0, 0.05, 0.15, 0.40};
    soil_layer_moisture_cells c;
    matrix1 theta = matrix1::uninitialised(1, 3);
    matrix1 theta_s = matrix1::uninitialised(1, 3);

    layer_cell(int layers, int table, double depth_m) {
        elevgw[1] = ground - depth_m;
        c.num_cells = 1;
        c.soil_layer_count = layers;
        c.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
        c.water_table_given = table;
        c.top_layer_water = top.data();
        c.lower_layer_water = lower.data();
        c.porosity = porosity.data();
        c.surface_moisture = surface.data();
        c.elevation = elevation.data();
        c.elevgw = elevgw.data();
        c.soil_layer_dz = dz.data();
        c.top_layer_depth = 20.0;
        c.soil_moist_depth = 60.0;
        c.mixing_layer_depth = 5.0;
        for (int j = 0; j <= 3; ++j) theta[1][j] = theta_s[1][j] = -1.0;
    }
};

TEST(SoilLayerMoisture, LayerContentsFromTheLayerWatersAndTheWaterTable) {
    struct moisture_case {
        const char* name;
        int layers, table;
        double depth;      // water table below the ground, m
        double mixing;     // mixing layer depth, cm
        double expect[3];  // layers 1..3
    };
    const moisture_case cases[] = {
        {"no table: top water over the top layer, lower water over the rest", 3, 0, 0, 5, {0.3, 0.3, 0.25}},
        {"no table, two layers", 2, 0, 0, 5, {0.3, 0.25, -1}},
        {"table at the ground fills every layer", 3, 1, 0.0, 5, {0.4, 0.4, 0.4}},
        {"table above the ground", 3, 1, -0.2, 5, {0.4, 0.4, 0.4}},
        {"table in the mixing layer", 3, 1, 0.03, 5, {(0.015 + 0.02 * 0.4) / 0.05, 0.4, 0.4}},
        {"table in the rest of the top layer: the lower layer is saturated", 3, 1, 0.10, 5,
         {0.3, (0.045 + 0.1 * 0.4) / 0.15, 0.4}},
        {"table below the top layer", 3, 1, 0.50, 5, {0.3, 0.3, (0.10 + 0.1 * 0.4) / 0.40}},
        {"table below the soil moisture depth", 3, 1, 0.80, 5, {0.3, 0.3, 0.25}},
        {"two layers, the second from the lower water", 2, 1, 0.50, 20, {0.3, (0.10 + 0.1 * 0.4) / 0.15, -1}},
        {"two layers, table in the top layer", 2, 1, 0.10, 20, {(0.06 + 0.1 * 0.4) / 0.2, 0.4, -1}},
    };
    for (const moisture_case& t : cases) {
        SCOPED_TRACE(t.name);
        layer_cell cell(t.layers, t.table, t.depth);
        cell.c.mixing_layer_depth = t.mixing;
        ASSERT_TRUE(compute_layer_moisture(cell.c, cell.theta));
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(cell.theta[1][j], t.expect[j - 1], 1e-12) << j;
    }
    // Without redistribution every layer takes the surface moisture.
    layer_cell plain(3, 1, 0.1);
    plain.c.infiltration_scheme = infiltration_kind::none;
    ASSERT_TRUE(compute_layer_moisture(plain.c, plain.theta));
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(plain.theta[1][j], 0.22);
}

TEST(SoilLayerMoisture, ContentAboveOneIsKeptWithAWarning) {
    layer_cell cell(3, 0, 0);
    cell.top[1] = 30.0;  // 1.5 over the 20 cm top layer
    testing::internal::CaptureStdout();
    ASSERT_TRUE(compute_layer_moisture(cell.c, cell.theta));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cell.theta[1][1], 1.5);
    EXPECT_NE(out.find("oy\nWarning: the water content of constituent soil layer 1 of cell 1 is 1.5, above 1.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(error_state.fatal, 0);
}

TEST(SoilLayerMoisture, LayerCountsAndDepthsThatCannotBeUsedAreRefused) {
    struct refusal {
        int layers;
        double top_depth, mixing;
        int code;
        const char* text;
    };
    const refusal cases[] = {
        {4, 20, 5, 183, "Error: The constituent soil layers number 4; 2 or 3 are possible.\n"},
        {1, 20, 5, 183, "Error: The constituent soil layers number 1; 2 or 3 are possible.\n"},
        {3, 0, 5, 184, "Error: The constituent soil layers need positive depths: top_layer_depth = 0.\n"},
        {3, 20, 0, 184, "Error: The constituent soil layers need positive depths: mixing_layer_depth = 0.\n"},
    };
    for (const refusal& r : cases) {
        layer_cell cell(r.layers, 1, 0.1);
        cell.c.top_layer_depth = r.top_depth;
        cell.c.mixing_layer_depth = r.mixing;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(compute_layer_moisture(cell.c, cell.theta));
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(r.text), std::string::npos) << out;
        EXPECT_EQ(cell.theta[1][1], -1.0);  // nothing written
        EXPECT_EQ(error_state.fatal, 1);
        error_state.fatal = 0;
    }
}

TEST(SoilLayerMoisture, LayeredSoilSaturatesTheLayersBelowTheTable) {
    // Soil type 3: layers of 10 and 20 cm, saturated contents 0.45 and 0.43. Constituent layers
    // 5, 15 and 40 cm; top water 6 cm, lower water 10 cm.
    std::vector<soil_layer_record> soils(4);
    soils[3].thickness[0] = 10.0;
    soils[3].thickness[1] = 20.0;
    soils[3].THETAS[0] = 0.45;
    soils[3].THETAS[1] = 0.43;
    const std::vector<int> soiltype{0, 3};
    struct distribute_case {
        const char* name;
        int layers, table;
        double depth_cm;
        double top;
        double expect[3], saturated[3];
    };
    const distribute_case cases[] = {
        {"no table: the mixing layer and the rest of the top layer share the top water", 3, 0, 0, 6,
         {0.3, 0.3, (29 * 0.43 + 10) / 40}, {0.45, 0.45, 0.43}},
        {"table at the ground", 3, 1, 0, 6, {0.45, 0.45, 0.43}, {0.45, 0.45, 0.43}},
        {"table in the mixing layer", 3, 1, 3, 1, {(2 * 0.45 + 1) / 5, 0.45, 0.43}, {0.45, 0.45, 0.43}},
        {"table in the rest of the top layer", 3, 1, 12, 6, {0.5, (7 * 0.5 + 8 * 0.45) / 15, 0.43},
         {0.45, 0.45, 0.43}},
        {"table below every layer", 3, 1, 70, 6, {0.3, 0.3, 0.25}, {0.45, 0.45, 0.43}},
        {"two layers, table at the ground", 2, 1, 0, 6, {0.45, 0.43, -1}, {0.45, 0.43, -1}},
        {"two layers, table in the second", 2, 1, 12, 6, {1.2, (8 * 0.43 + 10) / 15, -1}, {0.45, 0.43, -1}},
        {"two layers, table in the first", 2, 1, 3, 1, {(1 + 2 * 0.45) / 5, 0.43, -1}, {0.45, 0.43, -1}},
    };
    for (const distribute_case& t : cases) {
        SCOPED_TRACE(t.name);
        layer_cell cell(t.layers, t.table, t.depth_cm / 100.0);
        cell.elevgw[1] = ground - t.depth_cm / 100.0;
        cell.top[1] = t.top;
        distribute_moisture_to_soil_layers(cell.c, 1, soils.data(), soiltype.data(), cell.theta, cell.theta_s);
        for (int j = 1; j <= 3; ++j) {
            EXPECT_NEAR(cell.theta[1][j], t.expect[j - 1], 1e-12) << j;
            EXPECT_NEAR(cell.theta_s[1][j], t.saturated[j - 1], 1e-12) << j;
        }
    }
}

}  // namespace
