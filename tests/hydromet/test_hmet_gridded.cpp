// Gridded hourly weather mapped onto a watershed of three cells:
//   row 1: cells 1 and 2; row 2: outside, cell 3 (100 m cells, north edge at y = 200),
// over 2 x 2 weather grids of 100 m from (0, 0): cells 1, 2 and 3 take grid
// values 1, 2 and 4 in file order.
#include <gtest/gtest.h>

#include "hmet_test_support.hpp"

namespace {

using namespace zavro;
using hmet_test::fixture;
using hmet_test::next_record;
using hmet_test::open_and_count;
using gridded_weather = hmet_test::reader_test;

struct three_cells {
    imatrix1 mask = alloc_int_matrix(2, 2);
    vec1 elevation = vec1::zeroed(3);
    hmet_watershed shed;
    three_cells() {
        mask[1][1] = mask[1][2] = mask[2][2] = 1;
        mask[2][1] = 0;
        shed = {2, 2, 3, 0, 200, 100, &mask, &elevation};
    }
};

TEST_F(gridded_weather, maps_grids_onto_cells_and_keeps_missing_values_missing) {
    project_directory = fixture("gridded/");
    three_cells w;
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, record, hmet_format::gridded, fixture("gridded/stamps.txt"), w.shed), 0);
    EXPECT_EQ(record.hmet_record_count, 3);
    EXPECT_EQ(record.hmet_start_date, (hmet_date{2008, 5, 1, 0}));
    EXPECT_EQ(record.hmet_end_date, (hmet_date{2008, 5, 1, 2}));

    ASSERT_EQ(next_record(reader, record, w.shed), 1);
    EXPECT_EQ(record.hmet_start_date, (hmet_date{2008, 5, 1, 0}));
    const double expected_temperature[4] = {0, 10, 20, 30};  // 50, 68, 86 F
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(record.hmet_cell_air_temperature[c], expected_temperature[c], 1e-12);
    EXPECT_NEAR(record.hmet_air_temperature, 20.0, 1e-12);
    EXPECT_DOUBLE_EQ(record.hmet_cell_cloud_cover[3], 8.0);
    EXPECT_DOUBLE_EQ(record.hmet_cell_pressure[2], 1013.25);
    EXPECT_DOUBLE_EQ(record.hmet_cell_relative_humidity[2], 50);
    EXPECT_DOUBLE_EQ(record.hmet_cell_direct_radiation[3], 400);
    EXPECT_DOUBLE_EQ(record.hmet_cell_global_radiation[1], 100);
    EXPECT_DOUBLE_EQ(record.hmet_cell_wind_speed[3], 4);

    // Hour 1: the temperature grid's -9999 over cell 2 stays missing (never
    // -5,573 C) and is left out of the mean; no wind grid means 3 m/s.
    ASSERT_EQ(next_record(reader, record, w.shed), 1);
    EXPECT_EQ(record.hmet_cell_air_temperature[2], hmet_missing_value);
    EXPECT_NEAR(record.hmet_air_temperature, 20.0, 1e-12);
    for (int c = 1; c <= 3; ++c) EXPECT_DOUBLE_EQ(record.hmet_cell_wind_speed[c], 3.0);

    // Hour 2: a pressure grid with 3 of its 4 values is refused by name.
    EXPECT_EQ(next_record(reader, record, w.shed), -1);
    EXPECT_EQ(error_state.code, 201);
    EXPECT_EQ(error_state.row, 3);
    EXPECT_EQ(error_state.col, 4);
    EXPECT_NE(error_state.file.find("2008050102_Pres.asc"), std::string::npos);
    const std::string text = out.finish();
    EXPECT_NE(text.find("End of hmet_ASCII file encountered after 3 lines\n"), std::string::npos);
    EXPECT_NE(text.find("Filling Temperature Array\n"), std::string::npos);
    EXPECT_EQ(text.find("ERROR!! in the conversion"), std::string::npos);
}

TEST_F(gridded_weather, a_missing_required_grid_stops_the_run_naming_it) {
    zavro_test::temp_dir dir;
    for (const char* suffix : {"_Clod.asc", "_Pres.asc", "_RlHm.asc", "_Drad.asc", "_WndS.asc"})
        zavro_test::write_file(dir / (std::string("2008050100") + suffix),
                               "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n1 2 3 4\n");
    zavro_test::write_file(dir / "stamps.txt", "2008050100\n");
    project_directory = dir.folder();
    three_cells w;
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, record, hmet_format::gridded, (dir / "stamps.txt").string(), w.shed), 0);
    EXPECT_EQ(next_record(reader, record, w.shed), -1);
    EXPECT_EQ(error_state.code, 202);
    EXPECT_EQ(error_state.what, "Temperature");
    EXPECT_NE(error_state.file.find("2008050100_Temp.asc"), std::string::npos);
}

TEST_F(gridded_weather, a_stamp_that_is_not_a_date_is_refused_with_its_line) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "stamps.txt", "2008050100\nMay1\n");
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(open_and_count(reader, record, hmet_format::gridded, (dir / "stamps.txt").string()), -1);
    EXPECT_EQ(out.finish().rfind("Error: Problem encountered in hmet_ASCII file, line 2 \n\n", 0), 0u);
    EXPECT_EQ(error_state.code, code_message_printed);
}

// Cell centres on a weather-cell boundary go east and down (truncation);
// cells beyond the weather grid take its edge column and row.
TEST_F(gridded_weather, boundary_and_outside_cells_map_by_truncation_and_clamping) {
    zavro_test::temp_dir dir;
    // A 2 x 2 grid of 100 m cells from (-50, 50): the centre (50, 150) of map
    // cell (1, 1) lies on its inner corner.
    const std::string header = "ncols 2\nnrows 2\nxllcorner -50\nyllcorner 50\ncellsize 100\nNODATA_value -9999\n";
    for (const char* suffix : {"_Clod.asc", "_Pres.asc", "_RlHm.asc", "_Drad.asc", "_WndS.asc"})
        zavro_test::write_file(dir / (std::string("2008050100") + suffix), header + "1 1 1 1\n");
    zavro_test::write_file(dir / "2008050100_Temp.asc", header + "32 50\n68 86\n");  // 0, 10, 20, 30 C
    zavro_test::write_file(dir / "stamps.txt", "2008050100\n");
    project_directory = dir.folder();
    // One row of four cells from x = 0: centres 50, 150, 250, 350 at y = 150.
    imatrix1 mask = alloc_int_matrix(1, 4);
    for (int j = 1; j <= 4; ++j) mask[1][j] = 1;
    vec1 elevation = vec1::zeroed(4);
    const hmet_watershed shed{1, 4, 4, 0, 200, 100, &mask, &elevation};
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, record, hmet_format::gridded, (dir / "stamps.txt").string(), shed), 0);
    ASSERT_EQ(next_record(reader, record, shed), 1);
    out.finish();
    const double expected[5] = {0, 30, 30, 30, 30};  // east column, lower row
    for (int c = 1; c <= 4; ++c) EXPECT_NEAR(record.hmet_cell_air_temperature[c], expected[c], 1e-12) << c;
}

}  // namespace

namespace {

// Each weather grid's header holds its labels and whole values, and the grid
// exactly the values its header announces: a grid written otherwise stops
// the run naming the file, its line and what is wrong.
TEST_F(gridded_weather, a_weather_grid_not_as_its_header_says_is_refused) {
    const std::string good = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    const struct grid_case {
        const char* what;
        std::string temperature;  // the _Temp.asc grid
        int code;
        std::string detail;  // error_state.what (header) or "row of col" (values)
    } cases[] = {
        {"a value too many", good + "50 68 70 72 74\n", 201, "5 of 4"},
        {"a misspelt label", "ncols 2\nnrow 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n50 68 70 72\n",
         203, "\"nrow\" where the nrows line belongs"},
        {"a count that is no whole number", "ncols 2.5\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value "
                                            "-9999\n50 68 70 72\n",
         203, "ncols 2.5"},
        {"a decimal comma", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100,0\nNODATA_value -9999\n50 68 70 72\n",
         203, "cellsize 100,0 (a decimal comma: write 100.0)"},
        {"a no-data line without its number", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value\n50 "
                                              "68 70 72\n",
         203, "NODATA_value without a number"},
    };
    for (const grid_case& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        for (const char* suffix : {"_Clod.asc", "_Pres.asc", "_RlHm.asc", "_Drad.asc", "_WndS.asc"})
            zavro_test::write_file(dir / (std::string("2008050100") + suffix), good + "1 2 3 4\n");
        zavro_test::write_file(dir / "2008050100_Temp.asc", c.temperature);
        zavro_test::write_file(dir / "stamps.txt", "2008050100\n");
        project_directory = dir.folder();
        three_cells w;
        hmet_reader reader;
        hmet_record record;
        error_state = error_record{};
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        ASSERT_EQ(open_and_count(reader, record, hmet_format::gridded, (dir / "stamps.txt").string(), w.shed), 0);
        EXPECT_EQ(next_record(reader, record, w.shed), -1);
        out.finish();
        EXPECT_EQ(error_state.code, c.code);
        EXPECT_NE(error_state.file.find("2008050100_Temp.asc"), std::string::npos);
        if (c.code == 201)
            EXPECT_EQ(std::to_string(error_state.row) + " of " + std::to_string(error_state.col), c.detail);
        else
            EXPECT_EQ(error_state.what, c.detail);
    }
}

}  // namespace
