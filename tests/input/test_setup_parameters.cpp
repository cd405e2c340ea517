// Roughness, retention, interception, overland lakes, snow parameters and
// the output locations, on 3 x 4 grids of 100 m cells.
//
// fixtures/setup/overland.cmt spreads its tables over the cells through
// cover.idx; with the mask below the nine cells have the cover ids
//   1 1 2 2        cells 1 2 3 4
//   1 3 3 2              5 6 7 8
//   . . 3 .              . . 9 .
#include <filesystem>
#include <string>
#include <vector>

#include "input/mapping_table.hpp"
#include "setup_test_support.hpp"

namespace setup_test {
namespace {

namespace fs = std::filesystem;

const std::string nine_cells = "1 1 1 1\n1 1 1 1\n0 0 1 0\n";
const std::string flat_ground = "10 10 10 10\n10 10 10 10\n10 10 10 10\n";
const std::vector<int> cover = {0, 1, 1, 2, 2, 1, 3, 3, 2, 3};

class SetupParameters : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(build_grid(nine_cells, flat_ground));
    }

    // The mapping table of the fixtures, copied into the project folder with its index map.
    void use_mapping_table(std::initializer_list<maptable_check> tables) {
        for (const char* name : {"overland.cmt", "cover.idx"})
            fs::copy_file(fixture_folder + name, dir / name, fs::copy_options::overwrite_existing);
        s.mapping_table_given = 1;
        s.mapping_table_path = "overland.cmt";
        for (maptable_check table : tables) s.maptable_present[table] = 1;
    }

    // One value per cover id (index 1..3), spread over the nine cells.
    static std::vector<double> by_cover(double v1, double v2, double v3) {
        std::vector<double> values = {0};
        for (int k = 1; k <= 9; ++k) values.push_back(cover[k] == 1 ? v1 : cover[k] == 2 ? v2 : v3);
        return values;
    }

    static void expect_cells(const vec1& v, const std::vector<double>& expected, const char* what) {
        ASSERT_EQ(v.size(), 9) << what;
        for (int k = 1; k <= 9; ++k) EXPECT_DOUBLE_EQ(v[k], expected[k]) << what << ", cell " << k;
    }
};

TEST_F(SetupParameters, uniform_manning_n_must_be_above_a_millionth) {
    struct n_case {
        double n;
        bool accepted;
    };
    for (const n_case c : {n_case{0.035, true}, n_case{1.1e-6, true}, n_case{1e-6, false}, n_case{0.0, false}}) {
        SCOPED_TRACE(c.n);
        s.manning_n = c.n;
        const outcome o = run([&] { read_roughness(s); });
        if (c.accepted) {
            EXPECT_TRUE(o.ok()) << o.printed;
            expect_cells(s.dist_rough, std::vector<double>(10, c.n), "dist_rough");
            EXPECT_TRUE(s.roughness_exp.empty()) << "a uniform n has no depth coefficient";
        } else {
            EXPECT_EQ(o.fatal, 1);
            EXPECT_TRUE(o.has(format_text("\nInvalid spatially uniform overland flow Manning n value=%lf\n"
                                          "ZAVRO exiting.\n",
                                          c.n)))
                << o.printed;
        }
    }
}

TEST_F(SetupParameters, roughness_and_its_exponent_from_the_mapping_table) {
    use_mapping_table({maptable_check::roughness, maptable_check::rough_exp});
    s.roughness_given = 1;
    const outcome o = run([&] { read_roughness(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading roughness table and map from master table file\n"));
    EXPECT_TRUE(o.has("reading roughness_exp table and map from master table file\n"));
    expect_cells(s.dist_rough, by_cover(0.03, 0.05, 0.1), "dist_rough");
    expect_cells(s.roughness_exp, by_cover(0.5, 0.0, 1.0), "roughness_exp");
}

TEST_F(SetupParameters, a_roughness_map_has_no_depth_coefficient_and_refuses_a_zero_n) {
    use_mapping_table({maptable_check::roughness, maptable_check::rough_exp});
    s.roughness_given = 1;
    open_input(s.roughness_file, s.roughness_path, "rough.asc",
               header_3x4() + "0.02 0.02 0.02 0.02\n0.02 0.02 0.02 0.02\n7 7 0.04 7\n");
    outcome o = run([&] { read_roughness(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading roughness map from file: rough.asc\n"));
    EXPECT_DOUBLE_EQ(s.dist_rough[9], 0.04);
    EXPECT_TRUE(s.roughness_exp.empty()) << "a roughness map has no depth coefficient";

    open_input(s.roughness_file, s.roughness_path, "rough.asc",
               header_3x4() + "0.02 0 0.02 0.02\n0.02 -0.01 0.02 0.02\n7 7 0.04 7\n");
    o = run([&] { read_roughness(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("Overland Manning n=0 at grid cell 2 (row 1, column 2) from map rough.asc; it must be above 0 and at "
                      "most 10, as on the MANNING_N card.  Program terminating.\n")) << o.printed;
    EXPECT_FALSE(o.has("grid cell 6"));
}

TEST_F(SetupParameters, retention_depths_are_stored_in_metres) {
    // From the table (ids 1, 2, 3: 5, 2.5 and 0 mm).
    use_mapping_table({maptable_check::retention});
    s.reten_depth_map_given = 1;
    outcome o = run([&] { read_retention_depths(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading retention storage table and map from master table file\n"));
    expect_cells(s.retent_dep, by_cover(0.005, 0.0025, 0.0), "table");

    // From a map.
    open_input(s.reten_depth_file, s.reten_depth_path, "reten.asc",
               header_3x4() + "1 2 3 4\n5 6 7 8\n0 0 9 0\n");
    o = run([&] { read_retention_depths(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_DOUBLE_EQ(s.retent_dep[9], 0.009);

    // A uniform depth, or none.
    s.reten_depth_map_given = 0;
    s.reten_depth_given = 1;
    s.uniform_retention_depth = 5.0;
    read_retention_depths(s);
    expect_cells(s.retent_dep, std::vector<double>(10, 0.005), "uniform");
    s.reten_depth_given = 0;
    read_retention_depths(s);
    expect_cells(s.retent_dep, std::vector<double>(10, 0.0), "none");
}

TEST_F(SetupParameters, interception_storage_and_coefficient_from_the_table) {
    use_mapping_table({maptable_check::interception});
    s.interception_coeff_given = 1;
    alloc_cell_arrays(s);
    const outcome o = run([&] { read_interception_parameters(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading interception storage table and map from master table file\n"));
    EXPECT_TRUE(o.has("reading interception coeff. table and map from the master table file\n"));
    expect_cells(s.icep_stor, by_cover(1.5, 3.0, 0.0), "icep_stor");
    expect_cells(s.icep_coef, by_cover(0.2, 0.4, 0.0), "icep_coef");
}

// The coefficient is a fraction of the rain: a cell outside 0..1 would make
// the canopy create or take water, and stops the set-up naming the cell.
TEST_F(SetupParameters, an_interception_coefficient_outside_zero_to_one_is_refused) {
    s.interception_coeff_given = 1;
    alloc_cell_arrays(s);
    open_input(s.interception_coeff_file, s.interception_coeff_path, "icoef.asc",
               header_3x4() + "0 0.1 1 0.5\n0.2 0.2 0.2 0.2\n7 7 0.3 7\n");
    outcome o = run([&] { read_interception_parameters(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading interception coeff. from file: icoef.asc\n"));
    EXPECT_DOUBLE_EQ(s.icep_coef[3], 1.0);

    open_input(s.interception_coeff_file, s.interception_coeff_path, "icoef.asc",
               header_3x4() + "0 0.1 1 0.5\n0.2 1.5 0.2 -0.1\n7 7 0.3 7\n");
    o = run([&] { read_interception_parameters(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("Error: the interception coefficient of grid cell 6 is 1.500000;")) << o.printed;
    EXPECT_FALSE(o.has("grid cell 8"));
}

// Lakes map: cells 1-2 lake 1, cell 4 lake 3; lake 2 never occurs.
using SetupOverlandLakes = SetupParameters;

TEST_F(SetupOverlandLakes, records_up_to_the_largest_lake_number) {
    s.overland_lake_map_given = 1;
    ASSERT_NO_FATAL_FAILURE(build_grid(nine_cells, "9 10 10 9\n10 10 10 10\n0 0 10 0\n"));
    open_input(s.overland_lake_map_file, s.overland_lake_map_path, "lakes.asc",
               header_3x4() + "1 1 0 3\n0 0 0 0\n0 0 0 0\n");
    open_input(s.overland_lake_data_file, s.overland_lake_file_path, "lakes.olf",
               "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 10.0 0\nLAKE 2 5.0 0\nLAKE 3 9.5 0\n");
    const outcome o = run([&] { read_overland_lake_map(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading overland lake map from file: lakes.asc\n"));
    ASSERT_EQ(s.num_overland_lakes, 3);
    EXPECT_EQ(s.overland_lakes.size(), 3);
    // Lake 1: cell 1 at 9 m holds 1 m, cell 2 at the surface adds nothing.
    EXPECT_EQ(s.overland_lakes[1].num_cells, 2);
    EXPECT_DOUBLE_EQ(s.overland_lakes[1].volume, 1.0 * 100 * 100);
    EXPECT_EQ(s.overland_lakes[2].num_cells, 0);
    EXPECT_DOUBLE_EQ(s.overland_lakes[2].volume, 0.0);
    EXPECT_EQ(s.overland_lakes[3].num_cells, 1);
    EXPECT_DOUBLE_EQ(s.overland_lakes[3].volume, 0.5 * 100 * 100);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(s.oland_lake_new[k], s.oland_lake_mask[k]);
    EXPECT_FALSE(s.overland_lake_data_file.is_open());
}

TEST_F(SetupOverlandLakes, a_lake_cell_above_its_surface_stops_the_run) {
    s.overland_lake_map_given = 1;
    ASSERT_NO_FATAL_FAILURE(build_grid(nine_cells, "9 10.25 10 9\n10 10 10 10\n0 0 10 0\n"));
    open_input(s.overland_lake_map_file, s.overland_lake_map_path, "lakes.asc",
               header_3x4() + "1 1 0 3\n0 0 0 0\n0 0 0 0\n");
    open_input(s.overland_lake_data_file, s.overland_lake_file_path, "lakes.olf",
               "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 10.0 0\nLAKE 2 5.0 0\nLAKE 3 9.5 0\n");
    const outcome o = run([&] { read_overland_lake_map(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("There is a lake cell in lake 1 that is above the initial lake water surface\n"
                      "elevation in that lake, which is specified as 10.000000.  This situation is not\n"
                      "physically realistic.  Check your lake map.  Program terminated.\n"))
        << o.printed;
}

TEST_F(SetupParameters, snow_roughness_gives_way_to_darcy_flow) {
    s.snow_roughness_given = 1;
    s.snow_darcy_given = 1;
    outcome o = run([&] { setup_snow_flow_roughness(s); });
    EXPECT_TRUE(o.ok());
    EXPECT_EQ(s.snow_roughness_given, 0);
    EXPECT_TRUE(s.dist_rough_copy.empty());
    EXPECT_TRUE(o.has("Both manning and darcy flow are turned on for when snow is present \n"
                      "Turning off manning flow for when snow is present.  Darcy still turned on. \n"));

    read_roughness(s);
    s.snow_roughness_given = 1;
    s.snow_darcy_given = 0;
    o = run([&] { setup_snow_flow_roughness(s); });
    EXPECT_TRUE(o.ok());
    expect_cells(s.dist_rough_copy, std::vector<double>(10, s.manning_n), "dist_rough_copy");
}

// Ground of the cells:  9   10  10.5 20   Band 1: 0 < z < 10, band 2: 8.9 < z < 100.
//                       9.5  5  100   0
//                       .    .  50    .
class SetupSnowBands : public SetupParameters {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        s.long_term = 1;
        ASSERT_NO_FATAL_FAILURE(build_grid(nine_cells, "9 10 10.5 20\n9.5 5 100 0\n0 0 50 0\n"));
        s.nwsrfs_elev_snow_given = 1;
        s.nwsrfs_elev_snow_path = "bands.txt";
    }
    const std::string header = "Number_Bands: 2\n"
                               "Lower_Elevation Upper_Elevation MF_Min MF_Max SCF FR_USE TIPM NMF FUA PLWHC\n";
};

TEST_F(SetupSnowBands, bands_set_what_the_cards_leave_open) {
    s.project_input.nwsrfs_scf_given = 1;
    s.project_input.nwsrfs_scf = 0.9;
    write("bands.txt", header + "0 10 0.1 1.0 0.5 0.3 0.4 0.5 0.6 0.07\n"
                                "8.9 100 0.2 2.0 0.5 0.31 0.41 0.51 0.61 0.08\n");
    const outcome o = run([&] { read_snow_elevation_bands(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    // Both bounds are strict; a later band overrides an earlier one (cells 1 and 5).
    expect_cells(s.MF_Min, {0, 0.2, 0.2, 0.2, 0.2, 0.2, 0.1, 0.0, 0.0, 0.2}, "MF_Min");
    expect_cells(s.PLWHC, {0, 0.08, 0.08, 0.08, 0.08, 0.08, 0.07, 0.05, 0.05, 0.08}, "PLWHC");
    expect_cells(s.MF_Max, {0, 2.0, 2.0, 2.0, 2.0, 2.0, 1.0, 1.2, 1.2, 2.0}, "MF_Max");
    // The card wins over every band.
    expect_cells(s.SCF, std::vector<double>(10, 0.9), "SCF");
}

TEST_F(SetupSnowBands, a_malformed_band_file_stops_with_the_format_help) {
    const std::vector<std::string> files = {
        "Number_Bands: 1\nLower_Elevation Upper_Elevation MF_Min MF_Max SCF FR_USE TIPM NMF FUA plwhc\n"
        "0 10 1 1 1 1 1 1 1 1\n",
        "Number_Bands 1\nLower_Elevation Upper_Elevation MF_Min MF_Max SCF FR_USE TIPM NMF FUA PLWHC\n",
        header + "0 10 0.1 1.0 0.5 0.3\n",
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(text);
        write("bands.txt", text);
        const outcome o = run([&] { read_snow_elevation_bands(s); });
        EXPECT_EQ(o.fatal, 1);
        EXPECT_TRUE(o.has("Error reading elevation based NWSRFS snow input parameter file: bands.txt\n"));
        EXPECT_TRUE(o.has("The Elevation based NWSRFS input file should have the following format: \n\n"))
            << o.printed;
    }
    s.nwsrfs_elev_snow_path = "missing.txt";
    const outcome o = run([&] { read_snow_elevation_bands(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("Cannot open elevation based NWSRFS snow input parameter file: missing.txt\n"));
}

TEST_F(SetupParameters, soil_moisture_output_locations_name_cells_and_nodes) {
    s.in_theta_location_given = 1;
    open_input(s.in_theta_location_file, s.in_theta_location_path, "theta.txt", "2\n1 2\n3 3\n");
    outcome o = run([&] { read_soil_moisture_output_locations(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_EQ(s.num_theta_locations, 2);
    EXPECT_EQ(s.cell_loc[1], 2);
    EXPECT_EQ(s.cell_loc[2], 9);

    // With Richards columns: row, column and node count, then the nodes.
    s.infiltration_scheme = infiltration_kind::richards;
    open_input(s.in_theta_location_file, s.in_theta_location_path, "theta.txt", "2 3\n1 1 2\n1\n3\n3 3 0\n");
    o = run([&] { read_soil_moisture_output_locations(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_EQ(s.cell_loc[1], 1);
    EXPECT_EQ(s.cell_num[1], 2);
    EXPECT_EQ(s.cell_nodes[1][1], 1);
    EXPECT_EQ(s.cell_nodes[1][2], 3);
    EXPECT_EQ(s.cell_num[2], 0);
}

TEST_F(SetupParameters, bad_soil_moisture_output_locations_stop_the_run) {
    struct location_case {
        int richards;
        std::string text, message;
    };
    const std::vector<location_case> cases = {
        // Blanks at the end: long enough for three locations, it ends after two.
        {0, "3\n1 2\n3 3      \n", "End of file reached in file theta.txt, exiting\n"},
        {0, "3\n1 2\n3 3\n",
         "Error: Line 1 of the soil moisture output location file of IN_THETA_LOCATION gives the count of locations "
         "the value \"3\", but the rest of the file holds 2 entries at the most.\n  (File: theta.txt)\n"},
        {0, "1\n4 1\n",
         "Error: Line 2 of the soil moisture output location file of IN_THETA_LOCATION gives the row of location 1 "
         "the value \"4\", which is outside its range, 1 to 3.\n  (File: theta.txt)\n"},
        {0, "1\n1 0\n", "gives the column of location 1 the value \"0\", which is outside its range, 1 to 4."},
        {1, "1 2\n1 1 3\n1\n2\n3\n",
         "gives the node count of location 1 the value \"3\", which is outside its range, 0 to 2."},
        {1, "1 2\n1 1 1\n0\n", "gives a soil node of location 1 the value \"0\""},
        // An entry past the count would be dropped unseen.
        {0, "1\n1 2\n3 3\n",
         "Error: Line 3 of the soil moisture output location file of IN_THETA_LOCATION goes on with \"3\" after the "
         "last of the entries that its count gives; the count must equal the entries listed.\n"},
    };
    s.in_theta_location_given = 1;
    for (const location_case& c : cases) {
        SCOPED_TRACE(c.text);
        s.infiltration_scheme = c.richards ? infiltration_kind::richards : infiltration_kind::none;
        open_input(s.in_theta_location_file, s.in_theta_location_path, "theta.txt", c.text);
        const outcome o = run([&] { read_soil_moisture_output_locations(s); });
        EXPECT_EQ(o.fatal, 1);
        EXPECT_TRUE(o.has(c.message)) << o.printed;
    }
}

TEST_F(SetupParameters, the_link_map_gives_each_cell_its_channel_link) {
    s.chan_explic = 1;
    s.conceptual_gw_given = 1;
    s.links_path = "links.asc";
    write("links.asc", header_3x4() + "0 4 4 0\n0 0 5 5\n-9 0 5 0\n");
    outcome o = run([&] { read_link_map(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading link map from file: links.asc\n"));
    EXPECT_TRUE(o.has("2  conlink  4 \n"));
    const std::vector<int> links = {0, 0, 4, 4, 0, 0, 0, 5, 5, 5};
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(s.con_link[k], links[k]) << "cell " << k;  // -9 lies outside the mask

    write("links.asc", header_3x4() + "0 4 4 0\n0 -2 5 5\n0 0 5 0\n");
    o = run([&] { read_link_map(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("Error: the link map links.asc gives the cell at row 2, column 2 the link -2")) << o.printed;

    s.links_path = "none.asc";
    o = run([&] { read_link_map(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("Cannot open link file: none.asc\n"));
}

}  // namespace
}  // namespace setup_test
