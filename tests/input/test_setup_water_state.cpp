// The initial water state of the cells and the initial storage totals, on a
// grid of three 100 m cells (1 at (1,2), 2 at (2,1), 3 at (2,2)).
#include <string>
#include <vector>

#include "setup_test_support.hpp"

namespace setup_test {
namespace {

const std::string three_cells = "0 1 0 0\n1 1 0 0\n0 0 0 0\n";
constexpr double cell_area = 100.0 * 100.0;  // m2

using SetupWaterState = SetupTest;

// Layered soils (depths in cm): type 1 has layers of 20 and 60 cm, type 2 of
// 10 and 10 cm. Cell 1 (type 1) has its water table 0.5 m down, so u = 50 cm
// = t1 + t2 / 2; cell 2 (type 2) 5 m down, so u = t1 + t2 = 20 cm; cell 3
// (type 1) has it at the ground.
TEST_F(SetupWaterState, layered_soil_water_above_the_water_table) {
    s.infiltration_scheme = infiltration_kind::layered_green_ampt;
    s.water_table_given = 1;
    s.soil_moist_depth = 30.0;
    ASSERT_NO_FATAL_FAILURE(build_grid(three_cells, "0 10 0 0\n10 10 0 0\n0 0 0 0\n"));
    soil_layer_record& type1 = s.soil_layer_block[1];
    type1.thickness[0] = 20;
    type1.thickness[1] = 60;
    type1.THETAS[0] = 0.45, type1.THETAS[1] = 0.40, type1.THETAS[2] = 0.35;
    soil_layer_record& type2 = s.soil_layer_block[2];
    type2.thickness[0] = 10;
    type2.thickness[1] = 10;
    const int types[] = {0, 1, 2, 1};
    const double water_table[] = {0, 9.5, 5.0, 10.0};
    for (int k = 1; k <= 3; ++k) {
        s.soiltype[k] = types[k];
        s.elevgw[k] = water_table[k];
        s.THETA_ML[k][1] = 0.3;
        s.THETA_ML[k][2] = 0.2;
    }

    const outcome o = run([&] { initialize_cell_water_state(s); });
    ASSERT_TRUE(o.ok()) << o.printed;

    EXPECT_DOUBLE_EQ(s.unsat_depth[1], 50.0);
    EXPECT_DOUBLE_EQ(s.top_layer_water[1], 20 * 0.3);
    EXPECT_DOUBLE_EQ(s.second_layer_water[1], 30 * 0.2);
    EXPECT_DOUBLE_EQ(s.unsat_depth[2], 20.0);
    EXPECT_DOUBLE_EQ(s.soil_water_cell[2], 10 * 0.3 + 10 * 0.2);
    // At the ground: saturated layers, nothing unsaturated, exfiltrating.
    EXPECT_DOUBLE_EQ(s.unsat_depth[3], 0.0);
    EXPECT_DOUBLE_EQ(s.THETA_ML[3][1], 0.45);
    EXPECT_DOUBLE_EQ(s.THETA_ML[3][3], 0.35);
    EXPECT_DOUBLE_EQ(s.soil_water_cell[3], 0.0);
    EXPECT_EQ(s.yes_exfil[3], 1);
    EXPECT_EQ(s.yes_exfil[1], 0);
    EXPECT_EQ(s.exfil_present, 1);

    // Each cell's column depth stays its own: the project's depth is untouched.
    EXPECT_DOUBLE_EQ(s.soil_moist_depth, 30.0);
    const double held = (12.0 + 5.0) / 100.0 * cell_area;
    EXPECT_DOUBLE_EQ(s.initial_soil_water_volume, held);
    EXPECT_DOUBLE_EQ(s.column_water_sum, held);
    EXPECT_DOUBLE_EQ(s.initial_volume_in_soils, held);
    EXPECT_DOUBLE_EQ(s.subsurface_water_sum, held);
}

// Green-Ampt redistribution over a simulated aquifer: water table 2 m below
// the 10 m ground (aquifer bottom at 6 m, porosity 0.3), soil column 50 cm,
// moisture 0.25, top layer defaulting to the soil depth.
TEST_F(SetupWaterState, redistribution_soil_and_aquifer_storage) {
    s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
    s.water_table_given = 1;
    s.gw_simulation = 1;
    s.porosity_given = 1;
    s.soil_moist_depth = 50.0;
    s.top_layer_depth = 0.0;
    s.mixing_layer_depth = 0.0;
    s.single_unsat_sat = 0.5;
    ASSERT_NO_FATAL_FAILURE(build_grid(three_cells, "0 10 0 0\n10 10 0 0\n0 0 0 0\n"));
    for (int k = 1; k <= 3; ++k) {
        s.moisture[k] = 0.25;
        s.porosity[k] = 0.4;
        s.elevgw[k] = 8.0;
        s.bottom_elev[k] = 6.0;
        s.gw_porosity[k] = 0.3;
    }
    s.elevgw[2] = 10.5;  // above the ground

    const outcome o = run([&] { initialize_cell_water_state(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_DOUBLE_EQ(s.top_layer_depth, 50.0);
    EXPECT_DOUBLE_EQ(s.mixing_layer_depth, 50.0);
    EXPECT_DOUBLE_EQ(s.redist_initial_moisture[1], 0.25);
    EXPECT_DOUBLE_EQ(s.redist_surface_moisture[1], 0.25);
    EXPECT_DOUBLE_EQ(s.gw_inf_redist_theta[1], 0.15);

    EXPECT_DOUBLE_EQ(s.unsat_depth[1], 50.0);
    EXPECT_DOUBLE_EQ(s.soil_water_cell[1], 12.5);
    EXPECT_DOUBLE_EQ(s.top_layer_water[1], 12.5);
    EXPECT_DOUBLE_EQ(s.second_layer_water[1], 0.0);
    EXPECT_DOUBLE_EQ(s.moisture[2], 0.4);  // saturated: the porosity
    EXPECT_DOUBLE_EQ(s.unsat_depth[2], 0.0);

    // Aquifer: h = 2 m in cells 1 and 3, 4.5 m in cell 2.
    EXPECT_DOUBLE_EQ(s.gw_volume_start, (2 + 4.5 + 2) * 0.3 * cell_area);
    EXPECT_DOUBLE_EQ(s.aquifer_water_sum, 100 * (2 + 4.5 + 2) * 0.3);
    // Column: cells 1 and 3 hold 12.5 cm over 0.5 m plus 1.5 m at 0.15 between
    // the column and the water table; cell 2 lies below its water table.
    const double column = 2 * (1.5 * 0.15 + 0.125) * cell_area;
    EXPECT_DOUBLE_EQ(s.column_water_sum, column);
    EXPECT_DOUBLE_EQ(s.initial_volume_in_soils, column);
    EXPECT_DOUBLE_EQ(s.subsurface_water_sum, column + s.aquifer_water_sum);
}

TEST_F(SetupWaterState, every_snowpack_starts_from_its_defaults) {
    s.long_term = 1;  // without any infiltration
    ASSERT_NO_FATAL_FAILURE(build_grid(three_cells, "0 10 0 0\n10 10 0 0\n0 0 0 0\n"));
    for (int k = 1; k <= 3; ++k) {
        s.Melt_Vol[k][0] = s.Melt_Vol[k][1000] = 4.0;
        s.sn_stat[k][5] = 2.0;
        s.wave[k][50][5] = 1.0;
        s.cfgi[k] = 3.0;
        s.snow_swe[k] = 0.2;
        s.snow_swe_x10[k] = 2.0;
    }
    initialize_cell_water_state(s);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s.Melt_Vol[k][0], 0.0);
        EXPECT_EQ(s.Melt_Vol[k][1000], 0.0);
        EXPECT_EQ(s.sn_stat[k][5], 0.0);
        EXPECT_EQ(s.sn_stat[k][10], 0.67);
        EXPECT_EQ(s.sn_stat[k][16], 3.0);
        EXPECT_EQ(s.wave[k][50][5], 0.0);
        EXPECT_EQ(s.cfgi[k], 0.0);
        EXPECT_EQ(s.snow_swe[k], 0.0);
        EXPECT_EQ(s.snow_swe_x10[k], 0.0);
    }

    // An initial snow cover given by the project is kept.
    s.project_input.init_swe_depth_mode = 3;
    s.snow_swe[2] = 0.25;
    initialize_cell_water_state(s);
    EXPECT_EQ(s.snow_swe[2], 0.25);
}

// Overland lake 1 covers cells 1 and 2 (ground 9 and 9.5 m, surface 10 m).
TEST_F(SetupWaterState, lake_water_and_surface_water_are_counted_apart) {
    s.overland_lake_map_given = 1;
    ASSERT_NO_FATAL_FAILURE(build_grid(three_cells, "0 9 0 0\n9.5 10 0 0\n0 0 0 0\n"));
    open_input(s.overland_lake_map_file, s.overland_lake_map_path, "lakes.asc",
               header_3x4() + "0 1 0 0\n1 0 0 0\n0 0 0 0\n");
    open_input(s.overland_lake_data_file, s.overland_lake_file_path, "lakes.olf",
               "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 10.0 0\n");
    ASSERT_TRUE(run([&] { read_overland_lake_map(s); }).ok());
    for (int k = 1; k <= 3; ++k) s.overland_depth[k] = 0.1 * k;

    outcome o = run([&] {
        initialize_cell_water_state(s);
        compute_initial_overland_volume(s);
    });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_DOUBLE_EQ(s.initial_overland_lake_volume, (1.0 + 0.5) * cell_area);
    EXPECT_DOUBLE_EQ(s.initial_volume_on_surface, 0.3 * cell_area);  // cell 3 only

    // A ground raised above the lake surface after the lake was read.
    s.elevation[2] = 10.25;
    o = run([&] { initialize_cell_water_state(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("\nWARNING: initial water surface elevation in lake 1 is 10.000000 which is\n"
                      "less than the land surface elevation in grid cell 2, 10.250000.\n"
                      "You should either raise your initial lake elevation or lower that grid\n"
                      "cell elevation.  Program stopped.\n"))
        << o.printed;
}

}  // namespace
}  // namespace setup_test
